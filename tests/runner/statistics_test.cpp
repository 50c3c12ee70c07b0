// The statistics: failure reasons from result codes, response-time
// percentiles, runs of failures, last failure, totals over addresses, and the
// minimum-rate verdicts behind the exit code.
#include <gtest/gtest.h>

#include "run_report.h"
#include "statistics.h"
#include "tarkel_dll.h"

namespace tarkel::runner {
namespace {

using namespace std::chrono_literals;

struct ReasonCase {
    int result;
    FailureReason reason;
};

// The refusal cases mark both ends of the range: TARKEL_ERR_DEVICE plus 0x01 to 0xFF is a refusal,
// while plus 0 and plus 0x100 fall outside it and count as Other.
TEST(FailureReasons, FollowTheLibraryResultCodes) {
    const ReasonCase cases[] = {
        {TARKEL_ERR_NO_ANSWER, FailureReason::NoAnswer},
        {TARKEL_ERR_BAD_FRAME, FailureReason::BadFrame},
        {TARKEL_ERR_PORT_GONE, FailureReason::PortGone},
        {TARKEL_ERR_DEVICE + 0x01, FailureReason::DeviceRefused},
        {TARKEL_ERR_DEVICE + 0x04, FailureReason::DeviceRefused},
        {TARKEL_ERR_DEVICE + 0x08, FailureReason::DeviceRefused},
        {TARKEL_ERR_DEVICE + 0x2A, FailureReason::DeviceRefused},
        {TARKEL_ERR_DEVICE + 0xFF, FailureReason::DeviceRefused},
        {TARKEL_ERR_DEVICE, FailureReason::Other},  // a refusal always carries a status
        {TARKEL_ERR_DEVICE + 0x100, FailureReason::Other},
        {TARKEL_ERR_PARAM, FailureReason::Other},
        {TARKEL_ERR_HANDLE, FailureReason::Other},
        {TARKEL_ERR_PORT, FailureReason::Other},
        {-1, FailureReason::Other},
    };
    for (const ReasonCase& c : cases) {
        // Printing the code identifies the failing case, since the loop goes on after a mismatch.
        EXPECT_EQ(ClassifyFailure(c.result), c.reason) << c.result;
    }
}

struct PercentileCase {
    std::vector<std::int64_t> microseconds;  // in any order
    TimeSummary expected;                    // milliseconds
};

// An even count takes the mean of the two middle samples: 1, 2, 3 and 4 ms give 2.5. The p95 is a
// real sample, not interpolated: for 4 samples the rank is ceil(3.8) = 4, so it equals the
// maximum. The inputs are mostly unsorted, so the summary has to order them itself, and the last
// case checks that fractions of a millisecond are kept.
TEST(ResponseTimes, MedianIsTheMiddleAndP95IsTheNearestRank) {
    const std::vector<PercentileCase> cases{
        {{7000}, {7, 7, 7, 7}},
        {{3000, 1000}, {1, 2, 3, 3}},
        {{5000, 1000, 3000}, {1, 3, 5, 5}},
        {{4000, 1000, 3000, 2000}, {1, 2.5, 4, 4}},
        // 20 samples 1..20 ms: rank ceil(0.95 * 20) = 19.
        {{20000, 19000, 18000, 17000, 16000, 15000, 14000, 13000, 12000, 11000,
          10000, 9000,  8000,  7000,  6000,  5000,  4000,  3000,  2000,  1000},
         {1, 10.5, 19, 20}},
        // 21 samples: rank ceil(19.95) = 20, so one slow outlier is the maximum, not the p95.
        {{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000,
          1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 2000, 48000},
         {1, 1, 2, 48}},
        {{250, 1500, 1250}, {0.25, 1.25, 1.5, 1.5}},
    };
    for (const PercentileCase& c : cases) {
        const std::optional<TimeSummary> summary = Summarise(c.microseconds);
        // Has to stop the test here, because the lines below dereference the optional.
        ASSERT_TRUE(summary);
        SCOPED_TRACE(testing::PrintToString(c.microseconds));
        EXPECT_DOUBLE_EQ(summary->minMs, c.expected.minMs);
        EXPECT_DOUBLE_EQ(summary->medianMs, c.expected.medianMs);
        EXPECT_DOUBLE_EQ(summary->p95Ms, c.expected.p95Ms);
        EXPECT_DOUBLE_EQ(summary->maxMs, c.expected.maxMs);
    }
    // No samples means no summary at all, not one filled with zeros.
    EXPECT_FALSE(Summarise({}));
}

// The time text is built from the sequence number, so a test can tell that both parts of a stored
// moment come from the same call.
CallMoment Moment(std::uint64_t sequence, std::uint64_t pass) {
    return {sequence, pass, "t" + std::to_string(sequence)};
}

// Results one after the other at one address: 0 success, else a failure.
CallStatistics Feed(int address, const std::vector<int>& results, std::uint64_t firstSequence = 1) {
    // Each result becomes one call of 1 ms, with consecutive sequence numbers from firstSequence
    // on. The pass number simply repeats the sequence, as these tests do not look at it.
    CallStatistics stats;
    std::uint64_t sequence = firstSequence;
    for (int result : results) {
        stats.Add(address, result, 1ms, Moment(sequence, sequence));
        ++sequence;
    }
    return stats;
}

// Short names for the tables below. The two refusals carry different statuses, 0x08 and 0x04, so
// counting by status can be told from counting by reason.
constexpr int kNo = TARKEL_ERR_NO_ANSWER;
constexpr int kBusy = TARKEL_ERR_DEVICE + 0x08;
constexpr int kNoCard = TARKEL_ERR_DEVICE + 0x04;
constexpr int kBad = TARKEL_ERR_BAD_FRAME;

// Zero can stand for "no failure" in lastFailure because Feed treats a result of 0 as success.
struct RunCase {
    std::vector<int> results;
    std::uint64_t longestRun;
    int lastFailure;  // 0: none
};

TEST(CallStatistics, LongestRunOfFailuresAndLastFailure) {
    // A run goes on across different reasons and ends at a success. In the fifth case the failures
    // form runs of 1, 3 and 1, so the longest is 3, while the last failure is the final kNo, call
    // 8 with time t8.
    const std::vector<RunCase> cases{
        {{}, 0, 0},
        {{0, 0, 0}, 0, 0},
        {{kNo}, 1, kNo},
        {{kNo, kBusy, 0, kBad}, 2, kBad},
        {{0, kBad, 0, kNo, kNo, kBusy, 0, kNo}, 3, kNo},
        {{kNo, kNo, 0, kNo, kNo, kNo, kNo}, 4, kNo},
        {{kBusy, 0, 0, 0}, 1, kBusy},
    };
    for (const RunCase& c : cases) {
        const CallStatistics stats = Feed(3, c.results);
        SCOPED_TRACE(testing::PrintToString(c.results));
        EXPECT_EQ(stats.LongestFailureRun(), c.longestRun);
        ASSERT_EQ(stats.LastFailure().has_value(), c.lastFailure != 0);
        // Both sides agree there was no failure, so there is nothing to dereference below.
        if (!stats.LastFailure()) continue;
        EXPECT_EQ(stats.LastFailure()->result, c.lastFailure);
        EXPECT_EQ(stats.LastFailure()->address, 3);
        // The last failure is the last failing call of the sequence.
        std::uint64_t lastIndex = 0;
        // Feed numbers its calls from 1 here, so the result at index i has sequence i + 1.
        for (std::size_t i = 0; i < c.results.size(); ++i)
            if (c.results[i] != 0) lastIndex = i + 1;
        EXPECT_EQ(stats.LastFailure()->moment.sequence, lastIndex);
        EXPECT_EQ(stats.LastFailure()->moment.time, "t" + std::to_string(lastIndex));
    }
}

TEST(CallStatistics, CountsFailuresByReasonAndRefusalsByStatus) {
    // Nine calls: two successes and seven failures, split by reason as 1 + 3 + 1 + 1 + 1. The
    // three refusals divide again into status 0x08 twice and 0x04 once.
    const CallStatistics stats =
        Feed(0, {0, kNo, kBusy, kBusy, kNoCard, kBad, TARKEL_ERR_PORT_GONE, TARKEL_ERR_PARAM, 0});
    EXPECT_EQ(stats.Attempts(), 9u);
    EXPECT_EQ(stats.Successes(), 2u);
    EXPECT_EQ(stats.Failures(), 7u);
    EXPECT_EQ(stats.FailuresBy(FailureReason::NoAnswer), 1u);
    EXPECT_EQ(stats.FailuresBy(FailureReason::DeviceRefused), 3u);
    EXPECT_EQ(stats.FailuresBy(FailureReason::BadFrame), 1u);
    EXPECT_EQ(stats.FailuresBy(FailureReason::PortGone), 1u);
    EXPECT_EQ(stats.FailuresBy(FailureReason::Other), 1u);
    // Keys are the bare status, without the TARKEL_ERR_DEVICE offset, and results that are not
    // refusals leave no entry.
    EXPECT_EQ(stats.RefusedByStatus(), (std::map<int, std::uint64_t>{{0x04, 1}, {0x08, 2}}));
    EXPECT_EQ(stats.TimesMicroseconds().size(), 9u) << "every call is timed, failed or not";
}

TEST(CallStatistics, TotalsAddUpAndRunsNeverSpanAddresses) {
    // Address 2 ends with two failures, address 7 starts with three: the
    // total's longest run is three, not five.
    const CallStatistics a = Feed(2, {0, kNo, kNo}, 1);
    // Starting at 100 puts these calls after those of address 2: the last failures have sequences
    // 102 and 3. As text, "t102" sorts before "t3", so choosing the later one by time string would
    // fail this test.
    const CallStatistics b = Feed(7, {kBusy, kBusy, kBusy, 0}, 100);
    CallStatistics total;
    total.Merge(a);
    total.Merge(b);
    EXPECT_EQ(total.Attempts(), 7u);
    EXPECT_EQ(total.Successes(), 2u);
    EXPECT_EQ(total.FailuresBy(FailureReason::NoAnswer), 2u);
    EXPECT_EQ(total.FailuresBy(FailureReason::DeviceRefused), 3u);
    EXPECT_EQ(total.LongestFailureRun(), 3u);
    ASSERT_TRUE(total.LastFailure());
    EXPECT_EQ(total.LastFailure()->address, 7) << "the later of the two last failures";
    EXPECT_EQ(total.TimesMicroseconds().size(), 7u);

    // Merging the later calls first catches a merge that simply lets the newest argument overwrite
    // the last failure.
    CallStatistics reversed;
    reversed.Merge(b);
    reversed.Merge(a);
    EXPECT_EQ(reversed.LastFailure()->address, 7) << "whatever the order of merging";
}

// Two addresses share an operation and one address has two operations, so mixing up either key
// changes a count.
TEST(RunStatistics, KeepsAddressesAndOperationsApart) {
    RunStatistics statistics;
    statistics.Record(Operation::Eject, 4, kBusy, 2ms, Moment(1, 1));
    statistics.Record(Operation::Eject, 9, 0, 2ms, Moment(2, 1));
    statistics.Record(Operation::Scan, 4, 0, 2ms, Moment(3, 1));
    EXPECT_EQ(statistics.At(4, Operation::Eject).Failures(), 1u);
    EXPECT_EQ(statistics.At(9, Operation::Eject).Successes(), 1u);
    EXPECT_EQ(statistics.At(4, Operation::Scan).Attempts(), 1u);
    // A pair that was not recorded reads as zero attempts; callers need not check first that it
    // exists.
    EXPECT_EQ(statistics.At(9, Operation::Scan).Attempts(), 0u);
    EXPECT_EQ(statistics.Total(Operation::Eject).Attempts(), 2u);
    EXPECT_EQ(statistics.Total(Operation::Front).Attempts(), 0u);
}

// An empty minRates passes no --min-rate option at all; several values are passed in the order
// given.
struct VerdictCase {
    std::vector<std::string> minRates;  // --min-rate values
    int successes;
    int failures;
    bool met;
};

// The limit itself passes: 19 of 20 is exactly 95 %. A rate given for one operation overrides the
// general one, so 9 of 10 meets "90" but fails once eject=95 is added. With no attempts, a minimum
// of 0 is met and a minimum of 1 is not.
TEST(Verdicts, AnOperationMeetsItsMinimumRate) {
    const std::vector<VerdictCase> cases{
        {{}, 0, 5, true},              // no minimum: anything goes
        {{"eject=95"}, 19, 1, true},   // exactly 95 %
        {{"eject=95"}, 18, 1, false},  // 94.74 %
        {{"eject=95"}, 37, 3, false},  // 92.5 %
        {{"eject=100"}, 40, 0, true},
        {{"eject=100"}, 399, 1, false},
        {{"90"}, 9, 1, true},  // the rate for all covers eject
        {{"90", "eject=95"}, 9, 1, false},
        {{"eject=0"}, 0, 0, true},   // a minimum of 0 needs no attempt
        {{"eject=1"}, 0, 0, false},  // no attempt proves nothing
    };
    for (const VerdictCase& c : cases) {
        std::vector<std::string> args{"--port", "COM1", "--ops", "eject"};
        // Each value gets its own flag, so "90" and "eject=95" become --min-rate 90 --min-rate
        // eject=95.
        for (const std::string& rate : c.minRates) args.insert(args.end(), {"--min-rate", rate});
        const ParsedOptions parsed = ParseRunOptions(args);
        // Stops at options that do not parse, so a typing error in the table is not mistaken for a
        // wrong verdict.
        ASSERT_EQ(parsed.error, "");
        RunStatistics statistics;
        // Shared by both loops, so the failures continue the numbering of the successes and no two
        // calls have the same sequence.
        std::uint64_t sequence = 0;
        for (int i = 0; i < c.successes; ++i) statistics.Record(Operation::Eject, 1, 0, 1ms, Moment(++sequence, 1));
        for (int i = 0; i < c.failures; ++i) statistics.Record(Operation::Eject, 1, kBusy, 1ms, Moment(++sequence, 1));
        const std::vector<OperationVerdict> verdicts = JudgeRates(parsed.options, statistics);
        // The status query is judged although --ops names only eject, and it comes first. The size
        // has to be certain before verdicts[1] is read.
        ASSERT_EQ(verdicts.size(), 2u) << "query, eject";
        const OperationVerdict& eject = verdicts[1];
        EXPECT_EQ(eject.operation, Operation::Eject);
        EXPECT_EQ(eject.met, c.met) << testing::PrintToString(c.minRates) << " " << c.successes << "/" << c.failures;
        // No query is recorded here, and a minimum above 0 is not met without attempts. So this
        // also shows that a bare "90" does not apply to the query.
        EXPECT_TRUE(verdicts[0].met) << "the status query has no minimum here";
        // The report is given the address of statistics, so statistics has to outlive it.
        RunReport report{{}, &statistics, verdicts};
        // One verdict that is not met is enough for exit code 1, even though the query's is met.
        EXPECT_EQ(report.ExitCode(), c.met ? 0 : 1);
    }
}

}  // namespace
}  // namespace tarkel::runner
