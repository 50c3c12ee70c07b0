// The statistics of a run: every device call the engine makes goes in, by
// address and operation, with why it failed and how long it took.
//
// Why a call failed comes from the device library's documented result codes
// (tarkel_dll.h):
//   TARKEL_ERR_NO_ANSWER (3)           no answer
//   TARKEL_ERR_DEVICE + s (0x100 + s)  device refused, with its status s (1..255)
//   TARKEL_ERR_BAD_FRAME (4)           bad frame
//   TARKEL_ERR_PORT_GONE (5)           port gone
//   anything else non-zero             other (TARKEL_ERR_PARAM, _HANDLE, _PORT, unknown)
// The cycle test itself keeps treating any non-zero result as a failure; only
// the statistics look at the reason. Results are named by bus::ResultName.
//
// Response times are summarised from every sample: minimum, median, 95th
// percentile and maximum. The median is the middle sample, or the mean of the
// two middle samples when the count is even. The 95th percentile is the
// nearest-rank value: the smallest sample that at least 95 % of the samples
// do not exceed (the sample at rank ceil(0.95 n), counting from 1).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bus_facts.h"
#include "cycle_operations.h"

namespace tarkel::runner {

using cycle::Operation;

enum class FailureReason { NoAnswer, DeviceRefused, BadFrame, PortGone, Other };
inline constexpr int kFailureReasonCount = 5;

// For a non-zero result.
FailureReason ClassifyFailure(int result);
// "no_answer", "device_refused", "bad_frame", "port_gone", "other".
const char* ReasonName(FailureReason reason);
const std::array<FailureReason, kFailureReasonCount>& AllReasons();

struct TimeSummary {
    double minMs = 0;
    double medianMs = 0;
    double p95Ms = 0;
    double maxMs = 0;
};

// nullopt when there are no samples.
std::optional<TimeSummary> Summarise(std::vector<std::int64_t> microseconds);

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

// The statistics of a whole run: one CallStats per address and operation.
class RunStatistics {
public:
    void Record(Operation operation, int address, int result, std::chrono::microseconds elapsed,
                const CallMoment& moment);
    const CallStats& At(int address, Operation operation) const;
    // Every address together.
    CallStats Total(Operation operation) const;
    // Only the two counts of Total, without copying response times.
    struct Counts {
        std::uint64_t attempts = 0;
        std::uint64_t successes = 0;
    };
    Counts CountsOf(Operation operation) const;

private:
    std::array<std::array<CallStats, cycle::kOperationCount>, bus::kAddressCount> table_{};
};

}  // namespace tarkel::runner
