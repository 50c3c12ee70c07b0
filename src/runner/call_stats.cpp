/*
 * Keeps running figures of calls: Add takes them one by one, in the order they happened, since the
 * failure run depends on it, and Merge folds one set into another.
 */
#include "call_stats.h"

#include "bus_facts.h"

#include <algorithm>

namespace tarkel::runner {

void CallStats::Add(int address, int result, std::chrono::microseconds elapsed, const CallMoment& moment) {
    ++attempts_;
    times_.push_back(elapsed.count());
    if (result == 0) {
        ++successes_;
        currentRun_ = 0;
        return;
    }
    ++failures_[static_cast<std::size_t>(ClassifyFailure(result))];
    if (const std::optional<int> status = bus::RefusalStatus(result)) ++refusedByStatus_[*status];
    // Failure, failure, success, failure takes the current run through 1, 2, 0, 1 and leaves the
    // longest at 2.
    longestRun_ = std::max(longestRun_, ++currentRun_);
    lastFailure_ = FailureRecord{result, address, moment};
}

void CallStats::Merge(const CallStats& other) {
    attempts_ += other.attempts_;
    successes_ += other.successes_;
    for (std::size_t i = 0; i < failures_.size(); ++i) failures_[i] += other.failures_[i];
    for (const auto& [status, count] : other.refusedByStatus_) refusedByStatus_[status] += count;
    longestRun_ = std::max(longestRun_, other.longestRun_);
    // The higher sequence number wins, so the order of merging does not matter.
    if (other.lastFailure_ && (!lastFailure_ || other.lastFailure_->moment.sequence > lastFailure_->moment.sequence))
        lastFailure_ = other.lastFailure_;
    times_.insert(times_.end(), other.times_.begin(), other.times_.end());
}

}  // namespace tarkel::runner
