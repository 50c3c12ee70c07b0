// The command line of tarkel_ports, read with Qt's QCommandLineParser:
//   tarkel_ports [list]
//   tarkel_ports link COMn TARGET [--replace]
//   tarkel_ports unlink COMn
// with --port-dir, --dev and --sys to look elsewhere than the system does.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "serial_devices.h"

namespace tarkel::ports {

enum class Command { List, Link, Unlink, Help };

struct PortsCommandLine {
    Command command = Command::List;
    std::vector<std::string> operands;  // COMn, and TARGET for link
    bool replace = false;
    SystemRoots roots;
    std::string error;  // one line, empty when the command line was good
};

// `args` without the program name. The port directory defaults to the one
// the device library reads (TARKEL_PORT_DIR and its fallbacks).
PortsCommandLine ParsePortsCommandLine(std::span<const std::string> args);

std::string PortsHelpText();

}  // namespace tarkel::ports
