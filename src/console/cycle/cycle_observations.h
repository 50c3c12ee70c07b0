// What the console's cycle test has done, for the Statistics window: the
// console's engine host hands every device call and every pass end over
// (DialogCycleHost), on the worker thread; the window takes its copy on the
// user-interface thread. The test's counters and controls are not touched:
// this only listens. One lock guards it; a call takes it for a few
// increments, a copy only for what changed since the last one.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "cycle_host.h"
#include "run_series.h"

namespace tarkel::console {

using cycle::CallRecord;
using cycle::kOperationCount;

class CycleObservations {
public:
    using Clock = callstats::RunSeries::Clock;

    // The window's copy of the running or last test.
    struct View {
        std::uint64_t test = 0;  // 0: no test has started yet
        bool running = false;
        Clock::time_point ended;  // once it is not running
        callstats::RunSeries series;
        // Every call's response time in microseconds, by cycle::IndexOf.
        std::array<std::vector<std::int64_t>, kOperationCount> samples;
        std::uint64_t changes = 0;  // what the copy has seen
    };

    // A test starts: what the previous one did is forgotten.
    void BeginTest(Clock::time_point now = Clock::now());
    void CallFinished(const CallRecord& record, Clock::time_point now = Clock::now());
    void PassFinished(Clock::time_point now = Clock::now());
    void TestEnded(Clock::time_point now = Clock::now());

    // Brings `view` up to date; false when nothing happened since it last was.
    bool Update(View& view) const;

private:
    mutable std::mutex mutex_;
    std::uint64_t test_ = 0;
    bool running_ = false;
    Clock::time_point ended_;
    std::uint64_t changes_ = 0;
    callstats::RunSeries series_;
    std::array<std::vector<std::int64_t>, kOperationCount> samples_;
};

// The console's own: its cycle test reports here, its Statistics window reads here.
CycleObservations& ConsoleObservations();

}  // namespace tarkel::console
