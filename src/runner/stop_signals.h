// Ctrl-C (SIGINT) and SIGTERM end a run the way the console's Stop does: the
// handler only clears the run flag, so the engine ends at the end of the
// current pass and the report is still written. The handlers are one-shot: a
// second signal ends the program at once (without a report). On Windows the
// console's Ctrl-C and Ctrl-Break events take the signals' place.
// SIGHUP (what a log rotation sends) does not stop the run: the log opens
// its path anew before its next line.
#pragma once

#include <atomic>

namespace tarkel::runner {

void InstallStopSignals(std::atomic<int>& running);
// Puts the default handling back.
void RemoveStopSignals();

}  // namespace tarkel::runner
