// Text of the trace log lines. Everything that comes from outside (port
// names, device bytes) is written as escaped text or hex, so neither a caller
// nor a device can forge a line.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarkel::devlib {

// Bytes as upper-case hex pairs separated by blanks, at most `limit` bytes
// followed by "...(+N)".
std::string Hex(std::span<const std::uint8_t> bytes, std::size_t limit = 2048);

// Printable ASCII as it is; every other byte, and the backslash, as \xNN.
std::string Escaped(std::string_view text);

struct CallTrace {
    std::string_view port;  // caller's port name, or "-" when the handle was not valid
    int address = -1;       // -1: not a device call
    std::string_view command;
    int sequence = -1;  // -1: nothing was sent
    std::span<const std::uint8_t> sent;
    std::span<const std::uint8_t> received;
    std::size_t discarded = 0;
    int result = 0;
    std::string_view note;
    std::chrono::microseconds duration{0};
};

// One line, without time stamp and line break:
// port=COM3 addr=1 cmd=RESET seq=5 tx=[A5 ..] rx=[5A ..] discarded=0 result=OK note="..." took=12.345ms
std::string FormatCall(const CallTrace& call);

}  // namespace tarkel::devlib
