// The cycle-test engine's host in tarkel_cycle: the chosen addresses and
// operations stand for the ticked check boxes, log lines go to the log file,
// every device call goes into the statistics, pauses are real, and the run
// flag is cleared after the pass that reaches the pass count or the time.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <optional>

#include "cycle_engine.h"
#include "interruptible_pause.h"
#include "log_file.h"
#include "progress_line.h"
#include "run_options.h"
#include "run_report.h"
#include "run_statistics.h"

namespace tarkel::runner {

class RunnerHost : public cycle::CycleHost {
public:
    using Clock = std::chrono::steady_clock;

    RunnerHost(const RunOptions& options, const std::vector<int>& addresses, const cycle::CycleShared& shared,
               LogFile& log, RunStatistics& statistics, ProgressLine& progress);

    bool IsChecked(int id) override;
    void SetText(int, const QString&) override {}  // the counters are read from the engine's own
    void Enable(int, bool) override {}
    void AppendLog(const QString& message) override { log_.Write(message); }
    void ShowStatus(const StatusBlock&) override {}
    void Sleep(int milliseconds) override { pause_.Sleep(milliseconds); }
    void CallFinished(const cycle::CallRecord& record) override;
    void PassFinished() override;

    std::uint64_t Passes() const { return passes_; }
    StopCause StoppedBy() const { return stoppedBy_; }
    // The engine's counters as the progress line shows them.
    ProgressSnapshot Snapshot() const;

private:
    // Notes why the run ends when a limit is reached.
    bool LimitReached();

    const RunOptions& options_;
    const cycle::CycleShared shared_;
    LogFile& log_;
    RunStatistics& statistics_;
    ProgressLine& progress_;
    cycle::InterruptiblePause pause_;
    std::array<bool, kBusAddresses> addressTicked_{};
    std::array<bool, 4> operationTicked_{};  // by the engine's option row
    Clock::time_point started_ = Clock::now();
    std::uint64_t calls_ = 0;
    std::uint64_t passes_ = 0;
    StopCause stoppedBy_ = StopCause::Signal;  // unless a limit ends the run
};

}  // namespace tarkel::runner
