// tarkel_ports: the serial devices of this machine and the COMn links that
// give them stable names (docs/ports.md).
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "port_commands.h"

int main(int argc, char** argv) {
    using namespace tarkel::ports;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const PortsCommandLine parsed = ParsePortsCommandLine(args);
    // A failed parse can still hold the default command List, so the error is tested before the
    // command.
    if (!parsed.error.empty()) {
        std::cerr << "tarkel_ports: " << parsed.error << " (see tarkel_ports --help)\n";
        return kExitRefused;
    }
    Outcome outcome;
    switch (parsed.command) {
        case Command::Help: std::cout << PortsHelpText(); return kExitDone;
        case Command::List: outcome = ListPorts(parsed.roots); break;
        case Command::Link:
            // The parser has checked the operand count, so both indexes exist.
            outcome = LinkPort(parsed.roots, parsed.operands[0], parsed.operands[1], parsed.replace);
            break;
        case Command::Unlink: outcome = UnlinkPort(parsed.roots, parsed.operands[0]); break;
    }
    if (outcome.exitCode == kExitDone) {
        std::cout << outcome.text;
    } else {
        // Failure text comes as a bare line, so the program name and line end are added here; text
        // for standard output brings its own line ends.
        std::cerr << "tarkel_ports: " << outcome.text << "\n";
    }
    return outcome.exitCode;
}
