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

}  // namespace tarkel::bus
