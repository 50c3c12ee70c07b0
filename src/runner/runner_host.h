// The cycle-test engine's host in tarkel_cycle: the chosen addresses and
// operations are the selection, log lines go to the log file,
// every device call goes into the statistics and the time series, pauses are
// real, and the run flag is cleared after the pass that reaches the pass
// count or the time.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "bus_facts.h"
#include "cycle_host.h"
#include "interruptible_pause.h"
#include "metrics.h"
#include "output_files.h"
#include "port_reconnect.h"
#include "progress_line.h"
#include "run_options.h"
#include "run_report.h"
#include "run_series.h"
#include "statistics.h"

namespace tarkel::runner {

class RunnerHost : public cycle::CycleHost {
public:
    using Clock = std::chrono::steady_clock;

    // `port` is the engine's handle: a port that goes away is reconnected
    // through it (port_reconnect.h) and the engine's next call uses the new one.
    RunnerHost(const RunOptions& options, const std::vector<int>& addresses, std::atomic<int>& running, LogFile& log,
               RunStatistics& statistics, callstats::RunSeries& series, ProgressLine& progress,
               std::atomic<TARKEL_HANDLE>& port, std::ostream& err);

    bool AddressSelected(int address) override;
    bool OperationSelected(cycle::Operation operation) override;
    // Nothing to show: the statistics keep the numbers.
    void AttemptStarted(cycle::Operation, const cycle::Tally&) override {}
    void AttemptEnded(cycle::Operation, const cycle::Tally&, bool) override {}
    void TestEnded() override {}
    void AppendLog(const QString& message) override { log_.Write(message); }
    void ShowStatus(const StatusBlock&) override {}
    void Sleep(int milliseconds) override { pause_.Sleep(milliseconds); }
    void CallFinished(const cycle::CallRecord& record) override;
    void PassFinished() override;

    // Every call and pass also goes to `metrics` (for Prometheus), when given.
    void FeedMetrics(MetricsCollector* metrics) { metrics_ = metrics; }
    // `take` writes a checkpoint of the run as it stands: called between calls
    // once `interval` has passed since the last one, and when an outage
    // starts and when the port is back.
    void SetCheckpoint(std::function<void()> take, std::chrono::milliseconds interval);
    // A device that answered before the run (the start's probe).
    void Answered(int address) { reconnector_.Answered(address); }

    std::uint64_t Passes() const { return passes_; }
    StopCause StoppedBy() const { return stoppedBy_; }
    const OutageLog& Outages() const { return reconnector_.Log(); }
    // The counts as the progress line shows them. They come from the
    // statistics, which take in a call as soon as it returns; the engine's
    // own counters would show an attempt whose success is not counted yet.
    ProgressSnapshot Snapshot() const;

private:
    // Notes why the run ends when a limit is reached.
    bool LimitReached();
    void TakeCheckpoint();
    void CheckpointIfDue();

    const RunOptions& options_;
    std::atomic<int>& running_;  // the engine's run flag
    LogFile& log_;
    RunStatistics& statistics_;
    callstats::RunSeries& series_;
    ProgressLine& progress_;
    MetricsCollector* metrics_ = nullptr;
    cycle::InterruptiblePause pause_;
    std::array<bool, bus::kAddressCount> addressSelected_{};
    std::array<bool, cycle::kOperationCount> operationSelected_{};
    Clock::time_point started_ = Clock::now();
    PortReconnector reconnector_;
    std::function<void()> checkpoint_;
    std::chrono::milliseconds checkpointInterval_{0};
    Clock::time_point nextCheckpoint_{};
    bool portAway_ = false;  // given up on the port: the run ends with this pass
    std::uint64_t calls_ = 0;
    std::uint64_t passes_ = 0;
    StopCause stoppedBy_ = StopCause::Signal;  // unless a limit ends the run
};

}  // namespace tarkel::runner
