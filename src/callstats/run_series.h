// A run's time series: the device calls of the cycle test by minute (each
// operation at each address: counts, failures by reason, response times) and
// by pass (each operation over every address), so that a run can be drawn
// over time, live in the console or afterwards from tarkel_cycle's report.
//
// Minute m holds the calls that ended from m to m + 1 minutes after the run's
// start (m from 0); pass n the calls made between the end of pass n - 1 and
// the end of pass n (n from 1). Every call is in exactly one minute and one
// pass, so the buckets add up to the run's totals.
//
// The success rate over time is drawn by pass or by minute, whichever is
// finer for the run's length: by pass while there are at least as many pass
// buckets as minutes, by minute otherwise. A chart shows at most
// kMaxPassPoints pass buckets: once a run has more passes, two neighbouring
// buckets become one (a bucket then holds 2, 4, 8... passes), so a long run
// of short passes keeps between kMaxPassPoints / 2 and kMaxPassPoints points
// instead of falling back to a handful of minutes.
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <map>
#include <optional>
#include <vector>

#include "bus_facts.h"
#include "call_counts.h"
#include "cycle_host.h"
#include "cycle_operations.h"
#include "response_times.h"

namespace tarkel::callstats {

using cycle::Operation;

inline constexpr std::chrono::seconds kSeriesMinute{60};
inline constexpr std::size_t kMaxPassPoints = 300;

enum class RateUnit { Pass, Minute };

// The rule above, from the number of pass buckets and of minutes a run has
// had (those under way included).
RateUnit ChooseRateUnit(std::uint64_t passPoints, std::uint64_t minutes);

// One operation at one address within one minute.
struct SeriesCell {
    CallCounts counts;
    std::optional<TimeSummary> times;       // once the minute is over
    std::vector<std::int64_t> openSamples;  // microseconds, while it is not
};

struct CellKey {
    Operation operation;
    int address;
    auto operator<=>(const CellKey&) const = default;
};

struct MinuteBucket {
    std::map<CellKey, SeriesCell> cells;  // only those with calls
    bool closed = false;

    // One operation over every address.
    CallCounts OperationTotal(Operation operation) const;
};

struct PassBucket {
    std::array<CallCounts, cycle::kOperationCount> operations{};  // by cycle::IndexOf
    std::optional<double> endSeconds;                             // since the run's start, once its last pass is over
    std::uint64_t lastPass = 0;                                   // the number (from 1) of the last pass it holds

    void Merge(const PassBucket& later);
};

class RunSeries {
public:
    using Clock = std::chrono::steady_clock;

    explicit RunSeries(Clock::time_point start = Clock::now());

    // A call that ended at `at`; calls come in the order they ended.
    void AddCall(const cycle::CallRecord& record, Clock::time_point at);
    // The pass under way ended at `at`.
    void AddPass(Clock::time_point at);
    // The run is over: the last minute's response times are summarised.
    void CloseMinutes();

    Clock::time_point Start() const { return start_; }
    // From minute 0 to the last one with a call; minutes without calls are empty.
    const std::vector<MinuteBucket>& Minutes() const { return minutes_; }
    // Pass buckets, each of PassesPerBucket() passes: the first first; the
    // one under way, if it has calls, last. At most kMaxPassPoints.
    const std::vector<PassBucket>& Passes() const { return passes_; }
    std::uint64_t PassesPerBucket() const { return passesPerBucket_; }
    // Where bucket i stands on a chart's pass axis: the last pass it holds
    // (for the one under way, the last it will hold).
    std::uint64_t PassPoint(std::size_t i) const;
    std::uint64_t CompletedPasses() const { return completedPasses_; }
    RateUnit RateUnitSoFar() const;

    // One operation at one address over the whole run.
    const CallCounts& Total(int address, Operation operation) const;

    // Brings `copy`, a copy of this series taken earlier, up to date by
    // copying only what may have changed since (the last minute and pass,
    // the totals): cheap enough to do often while the run goes on.
    void UpdateCopy(RunSeries& copy) const;

private:
    void CloseMinute(MinuteBucket& minute);
    PassBucket* OpenPass();

    Clock::time_point start_;
    std::vector<MinuteBucket> minutes_;
    std::vector<PassBucket> passes_;
    std::uint64_t passesPerBucket_ = 1;
    std::uint64_t completedPasses_ = 0;
    std::array<std::array<CallCounts, cycle::kOperationCount>, bus::kAddressCount> totals_{};
};

}  // namespace tarkel::callstats
