#include "runner_host.h"

namespace tarkel::runner {

RunnerHost::RunnerHost(const RunOptions& options, const std::vector<int>& addresses, std::atomic<int>& running,
                       LogFile& log, RunStatistics& statistics, callstats::RunSeries& series,
                       ProgressLine& progress)
    : options_(options),
      running_(running),
      log_(log),
      statistics_(statistics),
      series_(series),
      progress_(progress) {
    for (int address : addresses) addressSelected_[static_cast<std::size_t>(address)] = true;
    for (Operation operation : options.operations) operationSelected_[cycle::IndexOf(operation)] = true;
}

bool RunnerHost::AddressSelected(int address) {
    return address >= 0 && address < bus::kAddressCount && addressSelected_[static_cast<std::size_t>(address)];
}

bool RunnerHost::OperationSelected(Operation operation) { return operationSelected_[cycle::IndexOf(operation)]; }

void RunnerHost::CallFinished(const cycle::CallRecord& record) {
    // The time of day is only kept for failures; a success needs none.
    const CallMoment moment{++calls_, passes_ + 1, record.result != 0 ? IsoLocalNow() : std::string()};
    statistics_.Record(record.operation, record.address, record.result,
                       std::chrono::duration_cast<std::chrono::microseconds>(record.elapsed), moment);
    series_.AddCall(record, Clock::now());
    progress_.Offer([this] { return Snapshot(); }, Clock::now());
}

void RunnerHost::PassFinished() {
    ++passes_;
    series_.AddPass(Clock::now());
    if (LimitReached()) running_.store(0);
    progress_.Offer([this] { return Snapshot(); }, Clock::now());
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
        const RunStatistics::Counts counts = statistics_.CountsOf(operation);
        snapshot.operations.push_back({operation, counts.attempts, counts.successes});
    }
    return snapshot;
}

}  // namespace tarkel::runner
