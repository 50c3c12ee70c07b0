// What tarkel_ports does: list the serial devices with their COMn links, make
// a link, remove one. Each returns what to print and the exit status, so the
// program and the tests share every word.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "serial_devices.h"

namespace tarkel::ports {

inline constexpr int kExitDone = 0;
inline constexpr int kExitSystem = 1;   // the system refused (permissions, a full disk)
inline constexpr int kExitRefused = 2;  // bad input: a name, a target, a taken link, the command line

struct Outcome {
    int exitCode = kExitDone;
    // Done: the text for standard output. Otherwise one line (without the
    // program's name) for standard error.
    std::string text;
};

// The device table, then the links that lead to no listed device.
Outcome ListPorts(const SystemRoots& roots);

// Makes <port dir>/COMn lead to `target` (stored as an absolute path, links
// in it kept, so a by-id name is followed afresh at every open), or to a
// network port URL (rfc2217://HOST:PORT, tcp://HOST:PORT, or either +tls; stored as the
// link's text). Refuses a name outside COM1..COM30, a target that is neither
// a character device nor a well-formed URL, and an existing COMn unless
// `replace` (and then still anything but a link).
Outcome LinkPort(const SystemRoots& roots, std::string_view name, const std::filesystem::path& target, bool replace);

// Removes the link <port dir>/COMn; refuses a name outside COM1..COM30, a
// missing link and anything that is not a link.
Outcome UnlinkPort(const SystemRoots& roots, std::string_view name);

}  // namespace tarkel::ports
