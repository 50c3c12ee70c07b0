#include "runner_host.h"

namespace tarkel::runner {

RunnerHost::RunnerHost(const RunOptions& options, const std::vector<int>& addresses, std::atomic<int>& running,
                       LogFile& log, RunStatistics& statistics, callstats::RunSeries& series, ProgressLine& progress,
                       std::atomic<TARKEL_HANDLE>& port, std::ostream& err)
    : options_(options),
      running_(running),
      log_(log),
      statistics_(statistics),
      series_(series),
      progress_(progress),
      reconnector_(options, addresses, port, running, pause_, log, err) {
    for (int address : addresses) addressSelected_[static_cast<std::size_t>(address)] = true;
    for (Operation operation : options.operations) operationSelected_[cycle::IndexOf(operation)] = true;
}

bool RunnerHost::AddressSelected(int address) {
    return address >= 0 && address < bus::kAddressCount && addressSelected_[static_cast<std::size_t>(address)];
}

bool RunnerHost::OperationSelected(Operation operation) { return operationSelected_[cycle::IndexOf(operation)]; }

void RunnerHost::CallFinished(const cycle::CallRecord& record) {
    OutageLog& outages = reconnector_.Log();
    // A call that finds the port away says nothing about the device: it is
    // counted apart. The first one starts the reconnection; when the port
    // does not come back (in time, or before a stop signal) the rest of the
    // pass (the engine ends a pass only between passes) runs on a closed
    // handle, without pauses.
    if (record.result == TARKEL_ERR_PORT_GONE || portAway_) {
        ++calls_;
        ++outages.callsDuringOutage;
        if (!portAway_) {
            TakeCheckpoint();  // the figures up to the outage, should it never end
            const bool back = reconnector_.Reconnect();
            if (metrics_ != nullptr) metrics_->SetOutages({outages.outages.size(), outages.TotalSeconds()});
            if (!back) {
                portAway_ = true;
                if (outages.portLost) stoppedBy_ = StopCause::PortLost;
                running_.store(0);
                pause_.Interrupt();
            } else {
                TakeCheckpoint();  // with the outage's length
            }
        }
        progress_.Offer([this] { return Snapshot(); }, Clock::now());
        return;
    }
    // A device that answered, if only to refuse, is one an outage waits for.
    if (record.result == TARKEL_OK || record.result >= TARKEL_ERR_DEVICE) reconnector_.Answered(record.address);
    // The time of day is only kept for failures; a success needs none.
    const CallMoment moment{++calls_, passes_ + 1, record.result != 0 ? IsoLocalNow() : std::string()};
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(record.elapsed);
    statistics_.Record(record.operation, record.address, record.result, elapsed, moment);
    if (metrics_ != nullptr) metrics_->RecordCall(record.operation, record.address, record.result, elapsed);
    series_.AddCall(record, Clock::now());
    progress_.Offer([this] { return Snapshot(); }, Clock::now());
    CheckpointIfDue();
}

void RunnerHost::PassFinished() {
    ++passes_;
    series_.AddPass(Clock::now());
    if (metrics_ != nullptr) metrics_->RecordPass();
    if (stoppedBy_ != StopCause::PortLost && LimitReached()) running_.store(0);
    progress_.Offer([this] { return Snapshot(); }, Clock::now());
    if (running_.load() != 0) CheckpointIfDue();  // a run that ends now gets its final report
}

void RunnerHost::SetCheckpoint(std::function<void()> take, std::chrono::milliseconds interval) {
    checkpoint_ = std::move(take);
    checkpointInterval_ = interval;
    nextCheckpoint_ = Clock::now() + interval;
}

void RunnerHost::TakeCheckpoint() {
    if (!checkpoint_) return;
    checkpoint_();
    nextCheckpoint_ = Clock::now() + checkpointInterval_;
}

void RunnerHost::CheckpointIfDue() {
    if (checkpoint_ && Clock::now() >= nextCheckpoint_) TakeCheckpoint();
}

bool RunnerHost::LimitReached() {
    if (options_.passes && passes_ >= *options_.passes) {
        stoppedBy_ = StopCause::Passes;
        return true;
    }
    if (options_.duration && Clock::now() - started_ >= *options_.duration) {
        stoppedBy_ = StopCause::Duration;
        return true;
    }
    return false;
}

ProgressSnapshot RunnerHost::Snapshot() const {
    ProgressSnapshot snapshot{
        passes_, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_), {}};
    for (Operation operation : options_.operations) {
        const RunStatistics::Tally tally = statistics_.TallyOf(operation);
        snapshot.operations.push_back({operation, tally.attempts, tally.successes});
    }
    return snapshot;
}

}  // namespace tarkel::runner
