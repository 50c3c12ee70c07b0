// The run's time series: which minute and pass a call falls into, that the
// buckets add up to the run's totals, when the rate is drawn by pass or by
// minute, and that a copy brought up to date piece by piece equals a whole one.
#include <gtest/gtest.h>

#include "run_series.h"
#include "tarkel_dll.h"

namespace tarkel::callstats {
namespace {

using namespace std::chrono_literals;
using Clock = RunSeries::Clock;
using cycle::Operation;

const Clock::time_point kStart{};  // the run's start on the steady clock

cycle::CallRecord Call(Operation operation, int address, int result, std::chrono::microseconds elapsed = 20ms) {
    return {operation, address, result, elapsed};
}

// Every bucket and total of two series.
void ExpectSame(const RunSeries& a, const RunSeries& b) {
    ASSERT_EQ(a.Minutes().size(), b.Minutes().size());
    for (std::size_t m = 0; m < a.Minutes().size(); ++m) {
        SCOPED_TRACE("minute " + std::to_string(m));
        const MinuteBucket& x = a.Minutes()[m];
        const MinuteBucket& y = b.Minutes()[m];
        EXPECT_EQ(x.closed, y.closed);
        ASSERT_EQ(x.cells.size(), y.cells.size());
        for (auto i = x.cells.begin(), j = y.cells.begin(); i != x.cells.end(); ++i, ++j) {
            EXPECT_EQ(i->first, j->first);
            EXPECT_EQ(i->second.counts, j->second.counts);
            EXPECT_EQ(i->second.openSamples, j->second.openSamples);
            EXPECT_EQ(i->second.times.has_value(), j->second.times.has_value());
        }
    }
    ASSERT_EQ(a.Passes().size(), b.Passes().size());
    for (std::size_t p = 0; p < a.Passes().size(); ++p) {
        EXPECT_EQ(a.Passes()[p].operations, b.Passes()[p].operations) << "pass " << p + 1;
        EXPECT_EQ(a.Passes()[p].endSeconds, b.Passes()[p].endSeconds) << "pass " << p + 1;
        EXPECT_EQ(a.PassPoint(p), b.PassPoint(p)) << "pass " << p + 1;
    }
    EXPECT_EQ(a.PassesPerBucket(), b.PassesPerBucket());
    EXPECT_EQ(a.CompletedPasses(), b.CompletedPasses());
    for (int address = 0; address < bus::kAddressCount; ++address)
        for (Operation operation : cycle::kAllOperations)
            EXPECT_EQ(a.Total(address, operation), b.Total(address, operation)) << address;
}

TEST(RunSeries, EveryCallIsInOneMinuteAndOnePassAndTheyAddUpToTheTotals) {
    RunSeries series(kStart);
    // Pass 1 in minute 0; pass 2 runs across the minute's end; nothing in
    // minute 2; pass 3 in minute 3 and left open at the end of the run.
    series.AddCall(Call(Operation::Query, 1, 0, 10ms), kStart + 1s);
    series.AddCall(Call(Operation::Scan, 1, TARKEL_ERR_NO_ANSWER, 48ms), kStart + 2s);
    series.AddCall(Call(Operation::Query, 4, 0, 30ms), kStart + 3s);
    series.AddPass(kStart + 4s);
    series.AddCall(Call(Operation::Query, 1, 0, 20ms), kStart + 59999ms);
    series.AddCall(Call(Operation::Scan, 1, TARKEL_ERR_DEVICE + 0x07), kStart + 60s);  // minute 1's first instant
    series.AddCall(Call(Operation::Query, 4, TARKEL_ERR_BAD_FRAME), kStart + 61s);
    series.AddPass(kStart + 62s);
    series.AddCall(Call(Operation::Query, 1, 0), kStart + 185s);
    series.CloseMinutes();

    ASSERT_EQ(series.Minutes().size(), 4u);
    EXPECT_TRUE(series.Minutes()[2].cells.empty()) << "a minute without calls is there, empty";
    const auto& first = series.Minutes()[0].cells;
    EXPECT_EQ(first.at({Operation::Query, 1}).counts.attempts, 2u) << "59.999 s is still minute 0";
    EXPECT_EQ(first.at({Operation::Scan, 1}).counts.FailuresBy(FailureReason::NoAnswer), 1u);
    EXPECT_EQ(series.Minutes()[1].cells.at({Operation::Scan, 1}).counts.FailuresBy(FailureReason::DeviceRefused), 1u);
    // Response times are summarised per minute, operation and address.
    const SeriesCell& query1 = first.at({Operation::Query, 1});
    ASSERT_TRUE(query1.times);
    EXPECT_DOUBLE_EQ(query1.times->medianMs, 15.0);
    EXPECT_DOUBLE_EQ(query1.times->maxMs, 20.0);
    EXPECT_TRUE(query1.openSamples.empty()) << "samples go once the minute is summarised";
    for (const MinuteBucket& minute : series.Minutes()) EXPECT_TRUE(minute.closed);

    ASSERT_EQ(series.Passes().size(), 3u);
    EXPECT_EQ(series.CompletedPasses(), 2u);
    EXPECT_EQ(series.Passes()[0].endSeconds, 4.0);
    EXPECT_EQ(series.Passes()[1].endSeconds, 62.0);
    EXPECT_FALSE(series.Passes()[2].endSeconds) << "the pass under way has not ended";
    EXPECT_EQ(series.Passes()[1].operations[cycle::IndexOf(Operation::Query)].attempts, 2u);

    for (int address : {1, 4}) {
        for (Operation operation : {Operation::Query, Operation::Scan}) {
            CallCounts byMinute;
            for (const MinuteBucket& minute : series.Minutes())
                if (auto cell = minute.cells.find({operation, address}); cell != minute.cells.end())
                    byMinute.Merge(cell->second.counts);
            EXPECT_EQ(byMinute, series.Total(address, operation)) << address;
        }
    }
    for (Operation operation : {Operation::Query, Operation::Scan}) {
        CallCounts byPass, total;
        for (const PassBucket& pass : series.Passes()) byPass.Merge(pass.operations[cycle::IndexOf(operation)]);
        for (int address = 0; address < bus::kAddressCount; ++address) total.Merge(series.Total(address, operation));
        EXPECT_EQ(byPass, total);
        EXPECT_EQ(total.attempts, total.successes + total.Failures());
    }
    EXPECT_EQ(series.Total(4, Operation::Query).attempts, 2u);
}

TEST(RunSeries, CallsOfAddressesOffTheBusAreLeftOut) {
    RunSeries series(kStart);
    series.AddCall(Call(Operation::Query, bus::kAddressCount, 0), kStart + 1s);
    series.AddCall(Call(Operation::Query, -1, 0), kStart + 1s);
    EXPECT_TRUE(series.Minutes().empty());
    EXPECT_TRUE(series.Passes().empty());
}

struct UnitCase {
    std::uint64_t passes;
    std::uint64_t minutes;
    RateUnit unit;
};

TEST(RunSeries, RateIsDrawnByPassOrMinuteWhicheverIsFinerAndFits) {
    const UnitCase cases[] = {
        {0, 0, RateUnit::Pass},     {1, 1, RateUnit::Pass},       {20, 1, RateUnit::Pass},
        {5, 6, RateUnit::Minute},                                 // passes longer than a minute
        {300, 10, RateUnit::Pass},  {301, 10, RateUnit::Minute},  // more passes than a chart shows
        {300, 300, RateUnit::Pass}, {299, 300, RateUnit::Minute}, {5000, 600, RateUnit::Minute},
    };
    for (const UnitCase& c : cases)
        EXPECT_EQ(ChooseRateUnit(c.passes, c.minutes), c.unit) << c.passes << " passes, " << c.minutes << " minutes";
}

// 400 passes in 6 minutes: 200 points of two passes each, not 6 minutes.
TEST(RunSeries, PassesBeyondAChartAreGroupedNotDropped) {
    RunSeries series(kStart);
    const auto at = [](std::size_t pass) { return kStart + std::chrono::milliseconds(pass * 900); };
    for (std::size_t pass = 1; pass <= 400; ++pass) {
        // Pass p: one query, failed in every fourth pass.
        series.AddCall(Call(Operation::Query, 0, pass % 4 == 0 ? TARKEL_ERR_NO_ANSWER : 0), at(pass) - 1ms);
        series.AddPass(at(pass));
        if (pass == kMaxPassPoints) {
            EXPECT_EQ(series.PassesPerBucket(), 1u);
        }
    }
    EXPECT_EQ(series.Minutes().size(), 6u);
    EXPECT_EQ(series.RateUnitSoFar(), RateUnit::Pass);
    EXPECT_EQ(series.PassesPerBucket(), 2u);
    ASSERT_EQ(series.Passes().size(), 200u);
    std::uint64_t attempts = 0;
    for (std::size_t i = 0; i < series.Passes().size(); ++i) {
        const PassBucket& bucket = series.Passes()[i];
        const CallCounts& query = bucket.operations[cycle::IndexOf(Operation::Query)];
        EXPECT_EQ(query.attempts, 2u) << i;
        EXPECT_EQ(query.successes, i % 2 == 0 ? 2u : 1u) << "passes " << 2 * i + 1 << " and " << 2 * i + 2;
        EXPECT_EQ(series.PassPoint(i), 2 * i + 2);
        EXPECT_EQ(bucket.endSeconds, std::chrono::duration<double>(at(2 * i + 2) - kStart).count());
        attempts += query.attempts;
    }
    EXPECT_EQ(attempts, series.Total(0, Operation::Query).attempts) << "every call in one bucket";

    // An odd pass count: the last bucket holds one pass, and says so.
    series.AddCall(Call(Operation::Query, 0, 0), at(401) - 1ms);
    EXPECT_EQ(series.PassPoint(200), 402u) << "under way: the last pass it will hold";
    series.AddPass(at(401));
    EXPECT_EQ(series.PassPoint(200), 401u);

    // Grouping goes on: 1200 passes fill 300 buckets of four, the next makes them 150 of eight.
    for (std::size_t pass = 402; pass <= 1200; ++pass) series.AddPass(at(pass));
    EXPECT_EQ(series.PassesPerBucket(), 4u);
    EXPECT_EQ(series.Passes().size(), 300u);
    series.AddPass(at(1201));
    EXPECT_EQ(series.PassesPerBucket(), 8u);
    EXPECT_EQ(series.Passes().size(), 151u);
    EXPECT_EQ(series.PassPoint(149), 1200u);
}

TEST(RunSeries, ACopyKeptUpToDatePieceByPieceEqualsAWholeCopy) {
    RunSeries series(kStart);
    RunSeries copy(kStart);
    series.UpdateCopy(copy);
    ExpectSame(series, copy);
    // Several minutes, more passes than the chart keeps, failures of every kind.
    const int results[] = {0, 0, TARKEL_ERR_NO_ANSWER, 0, TARKEL_ERR_DEVICE + 0x04, 0, TARKEL_ERR_BAD_FRAME};
    std::chrono::milliseconds now{0};
    for (int pass = 1; pass <= 320; ++pass) {
        for (int address : {0, 3}) {
            now += 370ms;
            series.AddCall(Call(Operation::Eject, address, results[(pass + address) % 7], 18ms), kStart + now);
        }
        series.AddPass(kStart + now);
        if (pass % 7 == 0 || pass > 298) {
            series.UpdateCopy(copy);
            ExpectSame(series, copy);
        }
    }
    series.CloseMinutes();
    series.UpdateCopy(copy);
    ExpectSame(series, copy);

    // A copy of another run is replaced whole.
    RunSeries other(kStart + 1h);
    other.AddCall(Call(Operation::Scan, 9, 0), kStart + 1h + 1s);
    other.UpdateCopy(copy);
    ExpectSame(other, copy);
    EXPECT_EQ(copy.Start(), other.Start());
}

}  // namespace
}  // namespace tarkel::callstats
