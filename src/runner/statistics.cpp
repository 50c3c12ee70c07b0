/*
 * Gathers call results per address and operation, and merges them into totals on request.
 * RunStatistics picks the table cell, and CallStatistics updates the counts, times and failure
 * details in it.
 */
#include "statistics.h"

#include <algorithm>

namespace tarkel::runner {

void CallStatistics::Add(int address, int result, std::chrono::microseconds elapsed, const CallMoment& moment) {
    counts_.Add(result);
    // Failed calls are timed too, so there is one entry per attempt.
    times_.push_back(elapsed.count());
    if (result == 0) {
        currentRun_ = 0;
        return;
    }
    if (const std::optional<int> status = bus::RefusalStatus(result)) ++refusedByStatus_[*status];
    // Results of fail, fail, success, fail leave the longest run at 2 and the current one at 1.
    longestRun_ = std::max(longestRun_, ++currentRun_);
    lastFailure_ = FailureRecord{result, address, moment};
}

// The current run of failures is not merged, so a total is for reading: calls added to it later
// would not continue any address's run.
void CallStatistics::Merge(const CallStatistics& other) {
    counts_.Merge(other.counts_);
    for (const auto& [status, count] : other.refusedByStatus_) refusedByStatus_[status] += count;
    longestRun_ = std::max(longestRun_, other.longestRun_);
    // Sequence numbers count over the whole run, so the latest failure wins in whatever order
    // addresses are merged.
    if (other.lastFailure_ && (!lastFailure_ || other.lastFailure_->moment.sequence > lastFailure_->moment.sequence))
        lastFailure_ = other.lastFailure_;
    times_.insert(times_.end(), other.times_.begin(), other.times_.end());
}

void RunStatistics::Record(Operation operation, int address, int result, std::chrono::microseconds elapsed,
                           const CallMoment& moment) {
    if (address < 0 || address >= bus::kAddressCount) return;
    table_[static_cast<std::size_t>(address)][cycle::IndexOf(operation)].Add(address, result, elapsed, moment);
}

const CallStatistics& RunStatistics::At(int address, Operation operation) const {
    return table_[static_cast<std::size_t>(address)][cycle::IndexOf(operation)];
}

CallStatistics RunStatistics::Total(Operation operation) const {
    CallStatistics total;
    for (int address = 0; address < bus::kAddressCount; ++address) total.Merge(At(address, operation));
    return total;
}

RunStatistics::Tally RunStatistics::TallyOf(Operation operation) const {
    Tally tally;
    for (int address = 0; address < bus::kAddressCount; ++address) {
        tally.attempts += At(address, operation).Attempts();
        tally.successes += At(address, operation).Successes();
    }
    return tally;
}

}  // namespace tarkel::runner
