// tarkel_cycle: the console's cycle test without a window, for endurance runs
// on benches and production lines. See docs/cycle-runner.md.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cycle_program.h"
#include "stop_signals.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    static std::atomic<int> running{1};
#if defined(SIGPIPE)
    // A closed pipe on the progress output must not end the run before its report.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    tarkel::runner::InstallStopSignals(running);
    const tarkel::runner::ProgramIo io{std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1};
    return tarkel::runner::RunCycleProgram(args, running, io);
}
