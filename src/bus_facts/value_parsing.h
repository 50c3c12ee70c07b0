// Values as people write them on a command line or a control line, read one
// way for every program that takes them (the runner, the simulator and its
// control channel): numbers, bus addresses and lists of them, lengths of
// time. Each reading gives the value or an error text that says what was
// wrong ("'x' is not ..."), for the program to show after the option's name;
// a program with its own wording of an option's error only asks Ok().
// Where a program reads a wider form than another (the simulator's hex
// addresses, seconds with decimals), that form is an option of the one
// reading, not a reading of its own. Plain C++: the simulator core uses it.
#pragma once

#include <charconv>
#include <chrono>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarkel::bus {

template <class T>
struct Parsed {
    T value{};
    std::string error;  // empty when the value is good
    bool Ok() const { return error.empty(); }
};

template <class T>
Parsed<T> ParseError(std::string why) {
    return Parsed<T>{T{}, std::move(why)};
}

// A number and nothing around it: no blank, '+', exponent of a whole number
// or unit ("12", "0.5", "-3" where Number is signed). In base 16, "0x" or
// "0X" may lead. The same reading in every locale. The error: "'x' is not a
// whole number" ("a number" for a Number with a fraction).
template <class Number>
Parsed<Number> ParseNumber(std::string_view text, int base = 10) {
    std::string_view digits = text;
    Number value{};
    std::from_chars_result read{};
    if constexpr (std::is_floating_point_v<Number>) {
        read = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    } else {
        if (base == 16 && (digits.starts_with("0x") || digits.starts_with("0X"))) digits.remove_prefix(2);
        read = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    }
    if (digits.empty() || read.ec != std::errc{} || read.ptr != digits.data() + digits.size())
        return ParseError<Number>("'" + std::string(text) +
                                  (std::is_integral_v<Number> ? "' is not a whole number" : "' is not a number"));
    return {value, {}};
}

enum class AddressSpelling {
    kDecimal,       // "12"
    kDecimalOrHex,  // "12" or "0xC", as the simulator's device-level options and control lines write bytes
};

// One bus address 0..kHighestAddress: "'16' is not an address 0..15".
Parsed<int> ParseAddress(std::string_view text, AddressSpelling spelling = AddressSpelling::kDecimal);

// Addresses and ranges "N-M" (N <= M), comma-separated ("0,3,12", "0-3,8"),
// in the order given, each address once. An error names the item that is
// wrong: "'x' is not an address 0..15 or a range like 0-3", "address 3 is
// given twice".
Parsed<std::vector<int>> ParseAddressList(std::string_view text, AddressSpelling spelling = AddressSpelling::kDecimal);

enum class TimeSpelling {
    // "2", "1.5", "0.25": seconds with up to three decimals (the time is
    // kept in milliseconds), above 0 and at most a day.
    kSeconds,
    // "90", "90s", "500ms", "15m", "2h": a whole number with a unit
    // (seconds without one), above 0 and at most 3650 days; for the length
    // of a run.
    kWithUnit,
};

// A length of time. The error says the spelling's rule: "'x' is not a number
// of seconds above 0 and at most 86400", "'x' is not a positive time up to
// 3650 days such as 90, 90s, 500ms, 15m or 2h".
Parsed<std::chrono::milliseconds> ParseTime(std::string_view text, TimeSpelling spelling);

}  // namespace tarkel::bus
