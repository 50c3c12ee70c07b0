/*
 * Turns command-line text for bus addresses and times into values, or into a message that says
 * what is wrong. The Read helpers only answer yes or no, with nullopt for any failure; the public
 * parsers add the wording. Both address parsers go through ReadAddress, so spelling and range mean
 * the same in each. ParseTime picks one of two readers by its spelling, each with a grammar and an
 * upper limit of its own.
 */
#include "value_parsing.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "bus_facts.h"

namespace tarkel::bus {
namespace {

using std::chrono::milliseconds;

std::optional<int> ReadAddress(std::string_view text, AddressSpelling spelling) {
    // The prefix alone selects base 16, and only when the spelling allows it: "10" is ten under
    // both spellings.
    const bool hex = spelling == AddressSpelling::kDecimalOrHex && (text.starts_with("0x") || text.starts_with("0X"));
    const Parsed<int> number = ParseNumber<int>(text, hex ? 16 : 10);
    if (!number.Ok() || number.value < 0 || number.value > kHighestAddress) return std::nullopt;
    return number.value;
}

std::string AddressRangeText() { return std::string("0..").append(std::to_string(kHighestAddress)); }

// Digits only: no sign, blank or other mark.
std::optional<std::uint64_t> ReadDigits(std::string_view text) {
    const Parsed<std::uint64_t> number = ParseNumber<std::uint64_t>(text);
    if (!number.Ok()) return std::nullopt;
    return number.value;
}

// "1.25" -> 1250 ms; up to three decimals, the time capped at `longest`
// before it is multiplied out.
std::optional<milliseconds> ReadDecimalSeconds(std::string_view text, milliseconds longest) {
    const std::size_t dot = text.find('.');
    const auto whole = ReadDigits(text.substr(0, dot));
    // Capping the whole seconds first keeps the multiplication from overflowing. It does not
    // settle the limit: with 24 hours allowed, "86400.5" passes here as 86400500 ms, and ParseTime
    // refuses it afterwards.
    if (!whole || *whole > static_cast<std::uint64_t>(longest.count() / 1000)) return std::nullopt;
    std::int64_t ms = static_cast<std::int64_t>(*whole) * 1000;
    if (dot != std::string_view::npos) {
        const std::string_view decimals = text.substr(dot + 1);
        const auto fraction = ReadDigits(decimals);
        if (!fraction || decimals.size() > 3) return std::nullopt;
        std::int64_t scale = 1;
        // Scales by the number of decimals written, not by their value: "1.25" has two, so 25 * 10
        // gives 250 ms, and "1.05" gives 5 * 10 = 50 ms.
        for (std::size_t i = decimals.size(); i < 3; ++i) scale *= 10;
        ms += static_cast<std::int64_t>(*fraction) * scale;
    }
    return milliseconds(ms);
}

struct TimeUnit {
    std::string_view suffix;
    milliseconds size;
};
// Longest suffix first, so "ms" is not read as "m" followed by garbage; a
// bare number is seconds.
constexpr TimeUnit kTimeUnits[] = {{"ms", milliseconds(1)},
                                   {"s", std::chrono::seconds(1)},
                                   {"m", std::chrono::minutes(1)},
                                   {"h", std::chrono::hours(1)},
                                   {"", std::chrono::seconds(1)}};

// "15m" -> 900000 ms; nullopt for anything else or a time past `longest`.
std::optional<milliseconds> ReadWholeWithUnit(std::string_view text, milliseconds longest) {
    for (const TimeUnit& unit : kTimeUnits) {
        if (!text.ends_with(unit.suffix)) continue;
        const auto count = ReadDigits(text.substr(0, text.size() - unit.suffix.size()));
        // Not a failure yet, as a shorter suffix may still fit. The empty suffix comes last and
        // matches every text, so a bare "90" is read there as seconds.
        if (!count) continue;
        // Compares by division, so that a huge count is refused before it can overflow the
        // product. With a limit of 3650 days, "87600h" passes and "87601h" does not.
        if (*count > static_cast<std::uint64_t>(longest / unit.size)) return std::nullopt;
        return static_cast<std::int64_t>(*count) * unit.size;
    }
    return std::nullopt;
}

}  // namespace

Parsed<int> ParseAddress(std::string_view text, AddressSpelling spelling) {
    if (const auto address = ReadAddress(text, spelling)) return {*address, {}};
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) when
    // a literal is prepended to a std::string.
    std::string error;
    error.append("'").append(text).append("' is not an address ").append(AddressRangeText());
    return ParseError<int>(std::move(error));
}

Parsed<std::vector<int>> ParseAddressList(std::string_view text, AddressSpelling spelling) {
    std::vector<int> addresses;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const std::size_t dash = item.find('-');
        const auto first = ReadAddress(item.substr(0, dash), spelling);
        // A single address is treated as a range from itself to itself, so one loop below serves
        // both forms.
        const auto last = dash == std::string_view::npos ? first : ReadAddress(item.substr(dash + 1), spelling);
        // The order of the tests matters: both ends must be present before they are compared. A
        // range that runs backwards, such as "3-1", is an error and not an empty range.
        if (!first || !last || *first > *last) {
            std::string error;
            error.append("'").append(item).append("' is not an address ").append(AddressRangeText());
            error.append(" or a range like 0-3");
            return ParseError<std::vector<int>>(std::move(error));
        }
        for (int address = *first; address <= *last; ++address) {
            // Compares with everything gathered so far, across items: "0-2,1" fails at the second
            // 1. The search stays short, since a list without repeats holds at most kAddressCount
            // entries.
            if (std::find(addresses.begin(), addresses.end(), address) != addresses.end()) {
                std::string error;
                error.append("address ").append(std::to_string(address)).append(" is given twice");
                return ParseError<std::vector<int>>(std::move(error));
            }
            addresses.push_back(address);
        }
        if (comma == std::string_view::npos) return {std::move(addresses), {}};
        // After a trailing comma this equals the text's size, which substr allows; the next pass
        // then reads an empty item instead of ending the list.
        start = comma + 1;
    }
}

Parsed<milliseconds> ParseTime(std::string_view text, TimeSpelling spelling) {
    constexpr milliseconds kLongestSeconds = std::chrono::hours(24);
    constexpr milliseconds kLongestWithUnit = std::chrono::hours(24 * 3650);
    std::string error;
    if (spelling == TimeSpelling::kSeconds) {
        const auto time = ReadDecimalSeconds(text, kLongestSeconds);
        // The reader accepts 0, so it is refused here. The upper limit is tested again because the
        // decimals were added after the reader's own check.
        if (time && *time > milliseconds(0) && *time <= kLongestSeconds) return {*time, {}};
        error.append("'").append(text).append("' is not a number of seconds above 0 and at most ");
        error.append(std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kLongestSeconds).count()));
    } else {
        const auto time = ReadWholeWithUnit(text, kLongestWithUnit);
        // No upper check is needed here, as ReadWholeWithUnit has already applied the limit.
        if (time && *time > milliseconds(0)) return {*time, {}};
        error.append("'").append(text).append("' is not a positive time up to ");
        // Worked out from the constant, so the message follows a changed limit: 87600 hours / 24 =
        // 3650 days.
        error.append(std::to_string(std::chrono::duration_cast<std::chrono::hours>(kLongestWithUnit).count() / 24));
        error.append(" days such as 90, 90s, 500ms, 15m or 2h");
    }
    return ParseError<milliseconds>(std::move(error));
}

}  // namespace tarkel::bus
