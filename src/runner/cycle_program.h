// tarkel_cycle from its arguments to its exit code: checks the command line
// and every output file, opens the port, probes the bus if asked, runs the
// cycle-test engine until its pass count, its time or a stop, and writes the
// reports. main() adds only the signal handling; tests run this in process.
#pragma once

#include <atomic>
#include <ostream>
#include <span>
#include <string>

#include "report_format.h"

namespace tarkel::runner {

// The exit codes are the reports' too (callstats/report_format.h).
using callstats::kExitAllMet;
using callstats::kExitFellShort;
using callstats::kExitOutputIncomplete;
using callstats::kExitPortLost;
using callstats::kExitUsage;

struct ProgramIo {
    std::ostream& out;  // progress line and summary
    std::ostream& err;  // one line per error
    bool outIsTerminal = false;
};

// `args` without the program name. `running` is the run flag, 1 when called;
// clearing it (a stop signal) ends the run at the end of the current pass.
int RunCycleProgram(std::span<const std::string> args, std::atomic<int>& running, const ProgramIo& io);

}  // namespace tarkel::runner
