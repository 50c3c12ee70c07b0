// The command line of tarkel_sim, read with Qt's QCommandLineParser; the
// values are read by the rules every program shares (value_parsing.h), with
// the simulator's own words for what an option wants.
#pragma once

#include <span>
#include <string>

#include "sim_options.h"

namespace tarkel::sim {

struct ProgramOptions {
    SimOptions sim;
    bool help = false;
    bool quitOnEof = false;  // by default a closed standard input only ends the control channel
    std::string recordFile;  // the record as JSON, written when the program ends
};

struct ParsedCommandLine {
    ProgramOptions options;
    std::string error;  // one line, empty when the command line was good
};

// `args` without the program name. Never exits and prints nothing.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args);

std::string HelpText();

}  // namespace tarkel::sim
