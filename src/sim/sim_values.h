// The simulator's words for values, shared by its command line and its
// control channel: whole numbers, bus addresses and lists of them, command
// names. Plain C++, so the simulator core stays free of Qt.
#pragma once

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarkel::sim {

// A whole number and nothing around it: no sign, blank or unit; in base 16
// a leading "0x" or "0X" is allowed.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text, int base = 10) {
    if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "0".."15" or "0x0".."0xF".
std::optional<std::uint8_t> ParseAddress(std::string_view text);
// "0,3,12", "0-3,8": addresses in the order given, no repeats.
std::optional<std::vector<std::uint8_t>> ParseAddressList(std::string_view text);
// Seconds above 0 and up to a day, with up to three decimals: "2", "1.5",
// "0.25".
std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text);
// A command name of the bus ("EJECT_OUT", case-insensitive) or its code ("0x22").
std::optional<std::uint8_t> ParseCommandCode(std::string_view text);

}  // namespace tarkel::sim
