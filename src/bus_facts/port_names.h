// Serial port names shared by the library, the simulator and the runner. The console
// names ports "COMn"; on POSIX the library finds COMn as a link named "COMn"
// in the port directory, which is where the simulator publishes its line, or,
// only when the user chose the legacy names, as /dev/ttyS<n-1>.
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

// The setting that chooses the legacy names: with TARKEL_LEGACY_PORTS=1 in the
// environment COMn is <devDir>/ttyS<n-1>. Any other value, or none, leaves
// COMn to the port directory. Read at every lookup, as the port directory is.
inline constexpr const char* kLegacyPortsVariable = "TARKEL_LEGACY_PORTS";
bool LegacyPortsChosen();

// Which rule names COMn on POSIX. Only the user's choice picks between the
// port directory and the legacy names, never whether a folder exists: udev
// removes a folder of links with its last link, so a folder is missing
// exactly while an adapter is away, and the legacy port of the same number
// may have other equipment on it.
enum class ComRule {
    PortDirectory,  // COMn is the link COMn in the port directory
    LegacyNames,    // chosen: COMn is <devDir>/ttyS<n-1>; the port directory is not read
    None,           // no port directory and the legacy names not chosen: no COMn opens
};
ComRule ComRuleOf(const std::string& portDirectory, bool legacyNames);

// Where "COMn" leads on POSIX. Without the legacy names it is the link in the
// port directory, or no port: a missing link (or a missing folder) is a
// missing port, never another device.
enum class ComRoute {
    Link,          // path: the link in the port directory (it may dangle)
    LegacyDevice,  // path: <devDir>/ttyS<n-1>; the user chose the legacy names
    NoSuchPort,    // path: the link looked for, missing (its folder may be missing too;
                   // "$TARKEL_PORT_DIR/COMn" when no port directory is set)
};
struct ComPath {
    ComRoute route;
    std::string path;
};
ComPath RouteComPort(unsigned n, const std::string& portDirectory, const std::string& devDir = "/dev",
                     bool legacyNames = LegacyPortsChosen());

// Why COMn is no port (route NoSuchPort) and how to make it one, in one line:
// "no such port: <link> is missing; make it with: tarkel_ports link COMn DEVICE, or set ...".
std::string NoSuchPortText(unsigned n, const std::string& portDirectory, const std::string& devDir = "/dev");

// "<devDir>/ttyS<n-1>": the legacy serial port COMn names when the user chose that.
std::string LegacyPortPath(unsigned n, const std::string& devDir = "/dev");

}  // namespace tarkel::bus
