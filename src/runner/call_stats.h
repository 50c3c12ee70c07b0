// The statistics of one operation at one address (or, merged, at all of
// them): attempts, successes, failures by reason, response times, the longest
// run of failures and the last failure.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "failure_reason.h"

namespace tarkel::runner {

// Where in the run a call happened.
struct CallMoment {
    std::uint64_t sequence = 0;  // the call's place among all calls of the run, from 1
    std::uint64_t pass = 0;      // the pass it belongs to, from 1
    std::string time;            // local wall-clock time, ISO 8601 with milliseconds
};

struct FailureRecord {
    int result = 0;  // the library's result code
    int address = 0;
    CallMoment moment;
};

class CallStats {
public:
    void Add(int address, int result, std::chrono::microseconds elapsed, const CallMoment& moment);
    // Adds another address's statistics to a total. A run of failures never
    // spans two addresses: the total's longest run is the longest of any one.
    void Merge(const CallStats& other);

    std::uint64_t Attempts() const { return attempts_; }
    std::uint64_t Successes() const { return successes_; }
    std::uint64_t Failures() const { return attempts_ - successes_; }
    std::uint64_t FailuresBy(FailureReason reason) const { return failures_[static_cast<std::size_t>(reason)]; }
    // Refusals by the device's status code.
    const std::map<int, std::uint64_t>& RefusedByStatus() const { return refusedByStatus_; }
    std::uint64_t LongestFailureRun() const { return longestRun_; }
    const std::optional<FailureRecord>& LastFailure() const { return lastFailure_; }
    const std::vector<std::int64_t>& TimesMicroseconds() const { return times_; }

private:
    std::uint64_t attempts_ = 0;
    std::uint64_t successes_ = 0;
    std::array<std::uint64_t, kFailureReasonCount> failures_{};
    std::map<int, std::uint64_t> refusedByStatus_;
    std::uint64_t currentRun_ = 0;
    std::uint64_t longestRun_ = 0;
    std::optional<FailureRecord> lastFailure_;
    std::vector<std::int64_t> times_;  // one per call: 8 bytes a call, about 7 MB a day at 10 calls a second
};

}  // namespace tarkel::runner
