// What the console keeps about its cycle-test workers (user-interface thread
// only). Every worker thread the console starts stays listed here until it has
// been joined, so no thread outlives the dialog it talks to.
#pragma once

#include <memory>
#include <vector>

namespace tarkel::cycle {
class CycleWorker;
}

struct CycleTestState {
    CycleTestState();
    ~CycleTestState();  // stops and joins whatever still runs
    CycleTestState(const CycleTestState&) = delete;
    CycleTestState& operator=(const CycleTestState&) = delete;

    std::vector<std::unique_ptr<tarkel::cycle::CycleWorker>> workers;
};
