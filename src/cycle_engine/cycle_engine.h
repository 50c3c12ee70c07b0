// The cycle test's worker algorithm, free of any window: it polls every
// selected address, runs the selected card operations on each device that has
// a card in position, and keeps the counters and log lines, until the run
// flag is cleared. The console runs it on its worker thread; tools without a
// window run it with a host of their own.
#pragma once

#include <atomic>

#include "cycle_host.h"
#include "cycle_operations.h"
#include "tarkel_dll.h"

namespace tarkel::cycle {

inline constexpr int kPassPauseMs = 300;       // before every pass
inline constexpr int kCardPauseMs = 100;       // after finding a card in position
inline constexpr int kOperationPauseMs = 100;  // after every operation

// The state a run shares with the rest of the process.
struct CycleShared {
    std::atomic<int>& running;         // 1 while the test is to go on
    TestCounters& counters;            // written only by the running worker
    std::atomic<TARKEL_HANDLE>& port;  // read afresh at every device call
    unsigned char* reply;              // handed last to the library calls
};

// Runs passes while shared.running is not 0 (looked at before the first pass
// and after each complete pass), then ends the test: clears the flag, tells
// the host (TestEnded) and logs "TEST HAS STOP". Returns 0.
unsigned RunCycleTest(CycleHost& host, const CycleShared& shared);

}  // namespace tarkel::cycle
