/*
 * Renders one bus call as a single line of key=value fields for the trace. FormatCall puts the
 * line together, using Hex for the frames and Escaped for the quoted texts, so control characters
 * in a port name or note cannot break the line.
 */
#include "trace_format.h"

#include <algorithm>
#include <cstdio>

#include "bus_facts.h"

namespace tarkel::devlib {

// With a limit of 2, the bytes 0A FF 10 become "0A FF...(+1)".
std::string Hex(std::span<const std::uint8_t> bytes, std::size_t limit) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    const std::size_t shown = std::min(bytes.size(), limit);
    out.reserve(shown * 3 + 16);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i != 0) out += ' ';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    if (shown < bytes.size()) out += "...(+" + std::to_string(bytes.size() - shown) + ")";
    return out;
}

std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Quotes and backslashes are encoded too (\x22, \x5C), so a bare quote can only end the
        // field.
        if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
            out += c;
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            out += code;
        }
    }
    return out;
}

std::string FormatCall(const CallTrace& call) {
    std::string line = "port=\"" + Escaped(call.port) + "\"";
    if (call.address >= 0) line += " addr=" + std::to_string(call.address);
    line += " cmd=" + std::string(call.command);
    // A negative sequence leaves out the frame fields altogether.
    if (call.sequence >= 0) {
        line += " seq=" + std::to_string(call.sequence);
        line += " tx=[" + Hex(call.sent) + "]";
        line += " rx=[" + Hex(call.received) + "]";
        line += " discarded=" + std::to_string(call.discarded);
    }
    line += " result=" + bus::ResultName(call.result);
    if (!call.note.empty()) line += " note=\"" + Escaped(call.note) + "\"";
    char took[32];
    // A count of 1234 prints as took=1.234ms.
    std::snprintf(took, sizeof took, " took=%.3fms", static_cast<double>(call.duration.count()) / 1000.0);
    line += took;
    return line;
}

}  // namespace tarkel::devlib
