// tarkel_cycle from its arguments to its exit code: checks the command line
// and every output file, opens the port, probes the bus if asked, runs the
// cycle-test engine until its pass count, its time or a stop, and writes the
// reports. main() adds only the signal handling; tests run this in process.
#pragma once

#include <atomic>
#include <ostream>
#include <span>
#include <string>

namespace tarkel::runner {

inline constexpr int kExitAllMet = 0;
inline constexpr int kExitFellShort = 1;
inline constexpr int kExitUsage = 2;     // usage, port, file or probe error
inline constexpr int kExitPortLost = 3;  // the port went away and did not come back in time
// A capture, log, report or metrics file asked for was not completed (one line on
// standard error said which and why); the other outputs were written. It
// wins over 0, 1 and 3: a run whose record is missing has not been shown.
inline constexpr int kExitOutputIncomplete = 4;

struct ProgramIo {
    std::ostream& out;  // progress line and summary
    std::ostream& err;  // one line per error
    bool outIsTerminal = false;
};

// `args` without the program name. `running` is the run flag, 1 when called;
// clearing it (a stop signal) ends the run at the end of the current pass.
int RunCycleProgram(std::span<const std::string> args, std::atomic<int>& running, const ProgramIo& io);

}  // namespace tarkel::runner
