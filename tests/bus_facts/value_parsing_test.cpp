// The one reading of option values every program shares: each table holds
// the text, the spelling asked for, and the value or the whole error text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "value_parsing.h"

namespace tarkel::bus {
namespace {

using namespace std::chrono_literals;

// The value, or the error (the value is then not looked at).
template <class T>
void ExpectParsed(const Parsed<T>& parsed, const T& value, const std::string& error, const std::string& text) {
    // The whole text is compared, so an expected empty error means the parse must succeed, and a
    // changed word in a message fails the row.
    EXPECT_EQ(parsed.error, error) << '"' << text << '"';
    // Ok() has to agree with the error text: true exactly when the expected error is empty.
    EXPECT_EQ(parsed.Ok(), error.empty()) << '"' << text << '"';
    if (error.empty()) {
        EXPECT_EQ(parsed.value, value) << '"' << text << '"';
    }
}

// The whole text must be the number: a sign other than minus, a space at either end, a fraction or
// an exponent refuses it. In base 16 the 0x prefix is optional and either case will do, so "0x1F",
// "0X1f" and "1F" give 1 * 16 + 15 = 31, while "0x" alone has no digits and is refused.
TEST(ParseNumber, WholeNumbersAndHexAndFractions) {
    struct Case {
        const char* text;
        int base;
        long long value;
        const char* error;
    };
    // In the refused rows the 0 is a filler that is not compared. The long row of nines is far
    // above what a 64-bit long long holds (about 9.2 * 10^18), and it must be refused with the
    // same message as a malformed text, not wrapped or cut to the maximum.
    const Case whole[] = {
        {"12", 10, 12, ""},
        {"-3", 10, -3, ""},
        {"007", 10, 7, ""},
        {"0x1F", 16, 31, ""},
        {"0X1f", 16, 31, ""},
        {"1F", 16, 31, ""},
        {"0x1F", 10, 0, "'0x1F' is not a whole number"},
        {"0x", 16, 0, "'0x' is not a whole number"},
        {"", 10, 0, "'' is not a whole number"},
        {"+1", 10, 0, "'+1' is not a whole number"},
        {" 1", 10, 0, "' 1' is not a whole number"},
        {"1 ", 10, 0, "'1 ' is not a whole number"},
        {"1.5", 10, 0, "'1.5' is not a whole number"},
        {"1e3", 10, 0, "'1e3' is not a whole number"},
        {"99999999999999999999", 10, 0, "'99999999999999999999' is not a whole number"},
    };
    for (const Case& c : whole) ExpectParsed(ParseNumber<long long>(c.text, c.base), c.value, c.error, c.text);
    // The target type decides about the sign: "-3" parses as long long above, but "-1" as unsigned
    // must fail rather than wrap to a huge value.
    EXPECT_FALSE(ParseNumber<unsigned>("-1").Ok()) << "no sign where the number cannot have one";

    struct FractionCase {
        const char* text;
        double value;
        const char* error;
    };
    // Values are compared exactly, so "1e-1" must give the very double that the literal 0.1 gives.
    // An exponent is accepted here though whole numbers refuse it; a decimal comma, a trailing
    // percent sign and the hexadecimal form "0x1p-1" (one half) are not.
    const FractionCase fractions[] = {
        {"0.5", 0.5, ""},
        {"99.5", 99.5, ""},
        {"-1", -1.0, ""},
        {"1e-1", 0.1, ""},
        {"", 0, "'' is not a number"},
        {"+0.5", 0, "'+0.5' is not a number"},
        {" 0.5", 0, "' 0.5' is not a number"},
        {"0,5", 0, "'0,5' is not a number"},
        {"0.5%", 0, "'0.5%' is not a number"},
        {"0x1p-1", 0, "'0x1p-1' is not a number"},
    };
    for (const FractionCase& c : fractions) ExpectParsed(ParseNumber<double>(c.text), c.value, c.error, c.text);
}

// The spelling argument decides whether a 0x prefix is read: "0xF" is 15 with kHex and an error
// with kDec. Plain decimal works with both, so "15" is never taken as hexadecimal.
TEST(ParseAddress, DecimalAndTheSimulatorsHex) {
    struct Case {
        const char* text;
        AddressSpelling spelling;
        int value;
        const char* error;
    };
    constexpr AddressSpelling kDec = AddressSpelling::kDecimal;
    constexpr AddressSpelling kHex = AddressSpelling::kDecimalOrHex;
    // Sixteen is the first value past the range, tried as "16" and as "0x10". "F" without its
    // prefix is refused even with kHex, unlike ParseNumber in base 16, which takes "1F". One
    // message serves malformed and out-of-range texts alike.
    const Case cases[] = {
        {"0", kDec, 0, ""},
        {"15", kDec, 15, ""},
        {"15", kHex, 15, ""},
        {"0xF", kHex, 15, ""},
        {"0Xa", kHex, 10, ""},
        {"0xF", kDec, 0, "'0xF' is not an address 0..15"},
        {"16", kDec, 0, "'16' is not an address 0..15"},
        {"0x10", kHex, 0, "'0x10' is not an address 0..15"},
        {"-1", kHex, 0, "'-1' is not an address 0..15"},
        {"F", kHex, 0, "'F' is not an address 0..15"},
        {"", kDec, 0, "'' is not an address 0..15"},
    };
    for (const Case& c : cases) ExpectParsed(ParseAddress(c.text, c.spelling), c.value, c.error, c.text);
}

// The result keeps the order of the text and is not sorted: "12,0-2" gives 12, 0, 1, 2. Both ends
// of a range belong to it, so "7-7" is one address, and a falling range such as "3-1" is refused
// rather than read as empty.
TEST(ParseAddressList, OrderGivenRangesAndWhatIsWrong) {
    struct Case {
        const char* text;
        AddressSpelling spelling;
        std::vector<int> value;
        const char* error;
    };
    constexpr AddressSpelling kDec = AddressSpelling::kDecimal;
    constexpr AddressSpelling kHex = AddressSpelling::kDecimalOrHex;
    // A bad piece is quoted alone, not the whole list: "0,16" names '16', and "1," names the empty
    // piece after its comma. Duplicates are found by value after ranges are spread out, so "1,0-2"
    // and "0x1,1" both report address 1. The two ends of a range may be spelled differently, as in
    // "0xC-15".
    const Case cases[] = {
        {"12,0-2", kDec, {12, 0, 1, 2}, ""},
        {"0-15", kDec, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, ""},
        {"7-7", kDec, {7}, ""},
        {"0,3,12", kDec, {0, 3, 12}, ""},
        {"0-2,9,0xC-15", kHex, {0, 1, 2, 9, 12, 13, 14, 15}, ""},
        {"0xc,0X0", kHex, {12, 0}, ""},
        {"0,16", kDec, {}, "'16' is not an address 0..15 or a range like 0-3"},
        {"3-1", kDec, {}, "'3-1' is not an address 0..15 or a range like 0-3"},
        {"1,0-2", kDec, {}, "address 1 is given twice"},
        {"1,1", kHex, {}, "address 1 is given twice"},
        {"0x1,1", kHex, {}, "address 1 is given twice"},
        {"", kDec, {}, "'' is not an address 0..15 or a range like 0-3"},
        {"a", kDec, {}, "'a' is not an address 0..15 or a range like 0-3"},
        {"1,", kDec, {}, "'' is not an address 0..15 or a range like 0-3"},
        {",1", kDec, {}, "'' is not an address 0..15 or a range like 0-3"},
        {"1--2", kDec, {}, "'1--2' is not an address 0..15 or a range like 0-3"},
        {"0x3", kDec, {}, "'0x3' is not an address 0..15 or a range like 0-3"},
        {" 1", kDec, {}, "' 1' is not an address 0..15 or a range like 0-3"},
        {"-1", kDec, {}, "'-1' is not an address 0..15 or a range like 0-3"},
        {"0x10", kHex, {}, "'0x10' is not an address 0..15 or a range like 0-3"},
    };
    for (const Case& c : cases) ExpectParsed(ParseAddressList(c.text, c.spelling), c.value, c.error, c.text);
}

TEST(ParseTime, SecondsWithUpToThreeDecimals) {
    // Starts with the closing quote, because the loop puts the opening quote and the text in front
    // of it.
    const std::string rule = "' is not a number of seconds above 0 and at most 86400";
    struct Case {
        const char* text;
        std::chrono::milliseconds value;  // 0: refused with `rule`
    };
    // A fourth decimal is refused, not rounded, even where the time is otherwise in range, as in
    // "1.2345". The upper limit itself is accepted and one millisecond more is not. "1.-5" makes
    // sure a sign cannot slip in after the point.
    const Case cases[] = {
        {"2", 2000ms},   {"0.5", 500ms}, {"2.5", 2500ms},    {"1.25", 1250ms}, {"0.001", 1ms},    {"86400", 86400s},
        {"0", 0ms},      {"0.000", 0ms}, {"86400.001", 0ms}, {"86401", 0ms},   {"86400000", 0ms}, {"0.0001", 0ms},
        {"1.2345", 0ms}, {"1.", 0ms},    {".5", 0ms},        {"-1", 0ms},      {"-0.5", 0ms},     {"1.-5", 0ms},
        {"1e3", 0ms},    {"2s", 0ms},    {"", 0ms},
    };
    for (const Case& c : cases) {
        // 0ms can mark a refusal because zero is itself refused, so no accepted row needs it. For
        // "0" the text becomes "'0' is not a number of seconds above 0 and at most 86400".
        const std::string error = c.value == 0ms ? "'" + std::string(c.text) + rule : std::string();
        ExpectParsed(ParseTime(c.text, TimeSpelling::kSeconds), c.value, error, c.text);
    }
}

// A number without a unit counts as seconds, so "90" equals "90s". Fractions, which the kSeconds
// spelling takes, are refused here, as are a unit without a number and a space between the two.
TEST(ParseTime, WholeNumbersWithAUnit) {
    const std::string rule = "' is not a positive time up to 3650 days such as 90, 90s, 500ms, 15m or 2h";
    struct Case {
        const char* text;
        std::chrono::milliseconds value;  // 0: refused with `rule`
    };
    // The limit of 3650 days is 3650 * 24 = 87600 hours, so "87600h" passes and "87601h" does not.
    // Days appear in the message but are no unit: "10d" is refused. The row of nines exceeds 64
    // bits and must be refused, not wrapped into range.
    const Case cases[] = {
        {"90", 90s},  {"90s", 90s},       {"500ms", 500ms}, {"15m", 15min},
        {"2h", 2h},   {"87600h", 87600h}, {"0", 0ms},       {"0ms", 0ms},
        {"-5s", 0ms}, {"1.5h", 0ms},      {"m", 0ms},       {"5 s", 0ms},
        {"10d", 0ms}, {"87601h", 0ms},    {"", 0ms},        {"99999999999999999999ms", 0ms},
    };
    for (const Case& c : cases) {
        const std::string error = c.value == 0ms ? "'" + std::string(c.text) + rule : std::string();
        ExpectParsed(ParseTime(c.text, TimeSpelling::kWithUnit), c.value, error, c.text);
    }
}

}  // namespace
}  // namespace tarkel::bus
