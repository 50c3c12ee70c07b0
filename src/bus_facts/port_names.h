// Serial port names shared by the library, the simulator and the runner. The console
// names ports "COMn"; on POSIX the library finds COMn as a link named "COMn"
// in the port directory, which is where the simulator publishes its line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarkel::bus {

constexpr unsigned kMaxComNumber = 256;
// The console offers COM1 to this one, and tarkel_ports manages their links.
constexpr unsigned kLastConsolePort = 30;

// n of "COMn" (case-insensitive, n = 1..kMaxComNumber without leading
// zeros); nullopt for any other text.
std::optional<unsigned> ParseComName(std::string_view name);

// The port directory: $TARKEL_PORT_DIR when set and not empty, else
// $XDG_RUNTIME_DIR/tarkel/ports, else $HOME/.local/state/tarkel/ports; empty
// when none of these variables is set. Reads the environment only.
std::string PortDirectory();

// "<directory>/COM<n>": the link the simulator publishes and the library reads.
std::string PortLinkPath(const std::string& directory, unsigned n);

// Where "COMn" leads on POSIX. Where the port directory exists it is the only
// place: a missing link is a missing port, never another device, because a
// udev link is missing exactly while its adapter is unplugged and the legacy
// port of the same number may have other equipment on it. Only a machine
// without a port directory falls back to <devDir>/ttyS<n-1>.
enum class ComRoute {
    Link,          // path: the link in the port directory (it may dangle)
    LegacyDevice,  // path: <devDir>/ttyS<n-1>; there is no port directory
    NoSuchPort,    // path: the link that is missing from the port directory
};
struct ComPath {
    ComRoute route;
    std::string path;
};
ComPath RouteComPort(unsigned n, const std::string& portDirectory, const std::string& devDir = "/dev");

// "<devDir>/ttyS<n-1>": the legacy serial port COMn falls back to.
std::string LegacyPortPath(unsigned n, const std::string& devDir = "/dev");

}  // namespace tarkel::bus
