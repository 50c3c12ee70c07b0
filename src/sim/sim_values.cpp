#include "sim_values.h"

#include <algorithm>
#include <cctype>

#include "protocol/commands.h"
#include "sim_options.h"

namespace tarkel::sim {

std::optional<std::uint8_t> ParseAddress(std::string_view text) {
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    const auto value = ParseNumber<unsigned>(text, hex ? 16 : 10);
    if (!value || *value >= bus::kAddressCount) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::optional<std::vector<std::uint8_t>> ParseAddressList(std::string_view text) {
    std::vector<std::uint8_t> addresses;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (comma != std::string_view::npos && text.empty()) return std::nullopt;  // trailing comma
        const std::size_t dash = item.find('-');
        const auto first = ParseAddress(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : ParseAddress(item.substr(dash + 1));
        if (!first || !last || *last < *first) return std::nullopt;
        for (unsigned a = *first; a <= *last; ++a) {
            if (std::find(addresses.begin(), addresses.end(), a) != addresses.end()) return std::nullopt;
            addresses.push_back(static_cast<std::uint8_t>(a));
        }
    }
    if (addresses.empty()) return std::nullopt;
    return addresses;
}

std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text) {
    constexpr long long kLongestMs = 24LL * 3600 * 1000;
    const std::size_t dot = text.find('.');
    const auto whole = ParseNumber<long long>(text.substr(0, dot));
    if (!whole || *whole > kLongestMs / 1000) return std::nullopt;
    long long ms = *whole * 1000;
    if (dot != std::string_view::npos) {
        const std::string_view decimals = text.substr(dot + 1);
        const auto fraction = ParseNumber<long long>(decimals);
        if (!fraction || decimals.size() > 3) return std::nullopt;
        long long scale = 1;
        for (std::size_t i = decimals.size(); i < 3; ++i) scale *= 10;
        ms += *fraction * scale;
    }
    if (ms <= 0 || ms > kLongestMs) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

std::optional<std::uint8_t> ParseCommandCode(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const proto::CommandInfo& info : proto::AllCommands()) {
        if (upper == info.name) return proto::ToByte(info.command);
    }
    if (text.starts_with("0x") || text.starts_with("0X")) {
        const auto code = ParseNumber<unsigned>(text, 16);
        if (code && *code <= 0xFF) return static_cast<std::uint8_t>(*code);
    }
    return std::nullopt;
}

}  // namespace tarkel::sim
