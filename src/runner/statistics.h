// The statistics of a run: every device call the engine makes goes in, by
// address and operation, with why it failed and how long it took. Failure
// reasons and response-time summaries are the shared ones of tarkel_call_stats
// (call_counts.h, response_times.h); results are named by bus::ResultName.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bus_facts.h"
#include "call_counts.h"
#include "cycle_operations.h"
#include "response_times.h"

namespace tarkel::runner {

using callstats::AllReasons;
using callstats::CallCounts;
using callstats::ClassifyFailure;
using callstats::FailureReason;
using callstats::kFailureReasonCount;
using callstats::ReasonName;
using callstats::Summarise;
using callstats::TimeSummary;
using cycle::Operation;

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

// The statistics of one operation at one address (or, merged, at all of
// them): attempts, successes, failures by reason, response times, the longest
// run of failures and the last failure.
class CallStatistics {
public:
    void Add(int address, int result, std::chrono::microseconds elapsed, const CallMoment& moment);
    // Adds another address's statistics to a total. A run of failures never
    // spans two addresses: the total's longest run is the longest of any one.
    void Merge(const CallStatistics& other);

    std::uint64_t Attempts() const { return counts_.attempts; }
    std::uint64_t Successes() const { return counts_.successes; }
    std::uint64_t Failures() const { return counts_.Failures(); }
    std::uint64_t FailuresBy(FailureReason reason) const { return counts_.FailuresBy(reason); }
    const CallCounts& Counts() const { return counts_; }
    // Refusals by the device's status code.
    const std::map<int, std::uint64_t>& RefusedByStatus() const { return refusedByStatus_; }
    std::uint64_t LongestFailureRun() const { return longestRun_; }
    const std::optional<FailureRecord>& LastFailure() const { return lastFailure_; }
    const std::vector<std::int64_t>& TimesMicroseconds() const { return times_; }

private:
    CallCounts counts_;
    std::map<int, std::uint64_t> refusedByStatus_;
    std::uint64_t currentRun_ = 0;
    std::uint64_t longestRun_ = 0;
    std::optional<FailureRecord> lastFailure_;
    std::vector<std::int64_t> times_;  // one per call: 8 bytes a call, about 7 MB a day at 10 calls a second
};

// The statistics of a whole run: one CallStatistics per address and operation.
class RunStatistics {
public:
    void Record(Operation operation, int address, int result, std::chrono::microseconds elapsed,
                const CallMoment& moment);
    const CallStatistics& At(int address, Operation operation) const;
    // Every address together.
    CallStatistics Total(Operation operation) const;
    // Only the tally of Total (attempts and successes), without copying
    // response times.
    struct Tally {
        std::uint64_t attempts = 0;
        std::uint64_t successes = 0;
    };
    Tally TallyOf(Operation operation) const;

private:
    std::array<std::array<CallStatistics, cycle::kOperationCount>, bus::kAddressCount> table_{};
};

}  // namespace tarkel::runner
