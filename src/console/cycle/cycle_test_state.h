// What the console keeps about its cycle-test workers (user-interface thread
// only). Every worker thread the console starts stays listed here until it has
// been joined, so no thread outlives the dialog it talks to.
#pragma once

#include <memory>
#include <vector>

namespace tarkel::console {
class CycleWorker;
}

struct CycleTestState {
    CycleTestState();
    // Stops and joins whatever still runs (normally the console has done so
    // already when it closed).
    ~CycleTestState();
    CycleTestState(const CycleTestState&) = delete;
    CycleTestState& operator=(const CycleTestState&) = delete;

    // Joins the workers whose test has ended; never waits for a running one.
    void JoinFinished();
    bool AnyRunning() const;
    // Ends the test now: clears g_testRunning, wakes every worker out of its
    // pause (every later pause returns at once, so the pass in hand finishes
    // after its device calls only) and waits until all have ended, handling
    // events meanwhile so that a worker waiting for a control operation on
    // the user-interface thread is served; then joins them.
    void StopAndJoinAll();

    std::vector<std::unique_ptr<tarkel::console::CycleWorker>> workers;
};
