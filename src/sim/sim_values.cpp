/*
 * Turns typed words into checked values and answers nullopt for input it refuses, with no partial
 * result. Single numbers go through ParseNumber, which must consume its whole text, and the range
 * checks follow here; lists are left to the bus parser.
 */
#include "sim_values.h"

#include <algorithm>
#include <cctype>

#include "address_list.h"
#include "protocol/commands.h"
#include "sim_options.h"

namespace tarkel::sim {

std::optional<std::uint8_t> ParseAddress(std::string_view text) {
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    // The prefix picks the base: "10" is ten, while "0x10" is sixteen.
    const auto value = ParseNumber<unsigned>(text, hex ? 16 : 10);
    if (!value || *value >= bus::kAddressCount) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::optional<std::vector<std::uint8_t>> ParseAddressList(std::string_view text) {
    const bus::AddressList list = bus::ParseAddressList(text, bus::AddressSpelling::kDecimalOrHex);
    if (!list.error.empty()) return std::nullopt;
    return std::vector<std::uint8_t>(list.addresses.begin(), list.addresses.end());
}

std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text) {
    constexpr long long kLongestMs = 24LL * 3600 * 1000;
    const std::size_t dot = text.find('.');
    const auto whole = ParseNumber<long long>(text.substr(0, dot));
    // Lets 86400 through; a fraction on top of it, as in "86400.5", is caught by the last range
    // check.
    if (!whole || *whole > kLongestMs / 1000) return std::nullopt;
    long long ms = *whole * 1000;
    if (dot != std::string_view::npos) {
        const std::string_view decimals = text.substr(dot + 1);
        const auto fraction = ParseNumber<long long>(decimals);
        // An empty part is no number, so "2." and ".5" are both refused.
        if (!fraction || decimals.size() > 3) return std::nullopt;
        long long scale = 1;
        // Scales by the digits typed: "1.25" gives 25 * 10 = 250 ms, and "1.025" gives 25 * 1.
        for (std::size_t i = decimals.size(); i < 3; ++i) scale *= 10;
        ms += *fraction * scale;
    }
    if (ms <= 0 || ms > kLongestMs) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

std::optional<std::uint8_t> ParseCommandCode(std::string_view text) {
    std::string upper(text);
    // Taking unsigned char matters: toupper is undefined for negative char values.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const proto::CommandInfo& info : proto::AllCommands()) {
        if (upper == info.name) return proto::ToByte(info.command);
    }
    // A code need not be in the command table, but it needs the prefix and must fit one byte.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        const auto code = ParseNumber<unsigned>(text, 16);
        if (code && *code <= 0xFF) return static_cast<std::uint8_t>(*code);
    }
    return std::nullopt;
}

}  // namespace tarkel::sim
