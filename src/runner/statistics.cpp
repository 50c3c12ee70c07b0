#include "statistics.h"

#include <algorithm>
#include <span>

#include "tarkel_dll.h"

namespace tarkel::runner {
namespace {

constexpr std::array<FailureReason, kFailureReasonCount> kReasons{FailureReason::NoAnswer, FailureReason::DeviceRefused,
                                                                  FailureReason::BadFrame, FailureReason::PortGone,
                                                                  FailureReason::Other};

constexpr std::array<const char*, kFailureReasonCount> kReasonNames{"no_answer", "device_refused", "bad_frame",
                                                                    "port_gone", "other"};

double Milliseconds(double microseconds) { return microseconds / 1000.0; }

// Over samples sorted in ascending order, never empty.
double MedianOfSorted(std::span<const std::int64_t> sorted) {
    const std::size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1) return static_cast<double>(sorted[middle]);
    return (static_cast<double>(sorted[middle - 1]) + static_cast<double>(sorted[middle])) / 2.0;
}

std::int64_t NearestRankOfSorted(std::span<const std::int64_t> sorted, int percent) {
    // ceil(percent * n / 100) in integers, at least rank 1.
    const std::size_t n = sorted.size();
    const std::size_t rank = std::max<std::size_t>(1, (static_cast<std::size_t>(percent) * n + 99) / 100);
    return sorted[rank - 1];
}

}  // namespace

FailureReason ClassifyFailure(int result) {
    if (bus::RefusalStatus(result)) return FailureReason::DeviceRefused;
    switch (result) {
        case TARKEL_ERR_NO_ANSWER:
            return FailureReason::NoAnswer;
        case TARKEL_ERR_BAD_FRAME:
            return FailureReason::BadFrame;
        case TARKEL_ERR_PORT_GONE:
            return FailureReason::PortGone;
        default:
            return FailureReason::Other;
    }
}

const char* ReasonName(FailureReason reason) { return kReasonNames[static_cast<std::size_t>(reason)]; }

const std::array<FailureReason, kFailureReasonCount>& AllReasons() { return kReasons; }

std::optional<TimeSummary> Summarise(std::vector<std::int64_t> microseconds) {
    if (microseconds.empty()) return std::nullopt;
    std::sort(microseconds.begin(), microseconds.end());
    return TimeSummary{
        Milliseconds(static_cast<double>(microseconds.front())),
        Milliseconds(MedianOfSorted(microseconds)),
        Milliseconds(static_cast<double>(NearestRankOfSorted(microseconds, 95))),
        Milliseconds(static_cast<double>(microseconds.back())),
    };
}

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
    longestRun_ = std::max(longestRun_, ++currentRun_);
    lastFailure_ = FailureRecord{result, address, moment};
}

void CallStats::Merge(const CallStats& other) {
    attempts_ += other.attempts_;
    successes_ += other.successes_;
    for (std::size_t i = 0; i < failures_.size(); ++i) failures_[i] += other.failures_[i];
    for (const auto& [status, count] : other.refusedByStatus_) refusedByStatus_[status] += count;
    longestRun_ = std::max(longestRun_, other.longestRun_);
    if (other.lastFailure_ && (!lastFailure_ || other.lastFailure_->moment.sequence > lastFailure_->moment.sequence))
        lastFailure_ = other.lastFailure_;
    times_.insert(times_.end(), other.times_.begin(), other.times_.end());
}

void RunStatistics::Record(Operation operation, int address, int result, std::chrono::microseconds elapsed,
                           const CallMoment& moment) {
    if (address < 0 || address >= bus::kAddressCount) return;
    table_[static_cast<std::size_t>(address)][cycle::IndexOf(operation)].Add(address, result, elapsed, moment);
}

const CallStats& RunStatistics::At(int address, Operation operation) const {
    return table_[static_cast<std::size_t>(address)][cycle::IndexOf(operation)];
}

CallStats RunStatistics::Total(Operation operation) const {
    CallStats total;
    for (int address = 0; address < bus::kAddressCount; ++address) total.Merge(At(address, operation));
    return total;
}

RunStatistics::Counts RunStatistics::CountsOf(Operation operation) const {
    Counts counts;
    for (int address = 0; address < bus::kAddressCount; ++address) {
        counts.attempts += At(address, operation).Attempts();
        counts.successes += At(address, operation).Successes();
    }
    return counts;
}

}  // namespace tarkel::runner
