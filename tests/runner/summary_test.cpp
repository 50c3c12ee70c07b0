// The summary a run ends with: a run with failures of every kind and an
// outage, read back line by line.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "run_summary.h"
#include "tarkel_dll.h"

namespace tarkel::runner {
namespace {

// Records a fixed set of calls, outages and minimum rates, renders them with RunSummary and
// compares the text with what those numbers must give. SetUp fills the statistics first and judges
// the rates from them afterwards; the fixture tests then split the rendered text into lines, and
// the table rows further into cells. The report keeps pointers to the fixture's own options and
// statistics, so these have to live as long as it is used. The last test needs no fixture and
// checks the failure cell alone.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Cells split at runs of two or more spaces (cells such as "no_answer 2" keep their one space).
std::vector<std::string> Cells(const std::string& line) {
    static const std::regex separator(" {2,}");
    // Index -1 selects the text between the matches, so the separators themselves are dropped.
    std::vector<std::string> cells{std::sregex_token_iterator(line.begin(), line.end(), separator, -1), {}};
    // A line that begins with padding yields an empty first cell, which would shift the rest by
    // one against the expected row.
    if (!cells.empty() && cells.front().empty()) cells.erase(cells.begin());
    return cells;
}

class RunSummaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        parsed = ParseRunOptions(std::vector<std::string>{"--port", "COM9", "--ops", "scan,eject", "--min-rate",
                                                          "eject=60", "--min-rate", "scan=90"});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on
        // half-parsed options.
        ASSERT_EQ(parsed.error, "");
        std::uint64_t sequence = 0;
        auto call = [&](Operation operation, int address, int result, int millis) {
            ++sequence;
            statistics.Record(operation, address, result, std::chrono::milliseconds(millis), {sequence, 1, "t"});
        };
        // Address 2 gets 20, 21, 22 and 23 ms, so its median is (21 + 22) / 2 = 21.500.
        for (int i = 0; i < 4; ++i) call(Operation::Query, 2, 0, 20 + i);
        call(Operation::Query, 7, 0, 25);
        // With the 25 ms success, address 7 ends up with 25, 40, 48 and 48 ms. Failed calls count
        // in the median too: (40 + 48) / 2 = 44.
        call(Operation::Query, 7, TARKEL_ERR_NO_ANSWER, 48);
        call(Operation::Query, 7, TARKEL_ERR_NO_ANSWER, 48);
        call(Operation::Query, 7, TARKEL_ERR_BAD_FRAME, 40);
        call(Operation::Scan, 2, 0, 30);
        call(Operation::Scan, 2, TARKEL_ERR_DEVICE + 0x07, 31);   // BARCODE_UNREADABLE
        call(Operation::Eject, 2, TARKEL_ERR_DEVICE + 0x08, 18);  // BUSY
        call(Operation::Eject, 2, TARKEL_ERR_DEVICE + 0x08, 19);
        call(Operation::Eject, 2, TARKEL_ERR_BAD_FRAME, 40);
        // The expected row lists this port error under "other", not under a name of its own.
        call(Operation::Eject, 2, TARKEL_ERR_PORT, 1);
        call(Operation::Eject, 2, 0, 17);

        OutageLog outages;
        // The timestamps of the first outage lie 2.110 s apart while its length is given as 2.111,
        // so the expected text shows that the stored length is printed. The total is 2.111 + 0.5 =
        // 2.611 s.
        outages.outages = {{"2026-12-16T07:50:17.587Z", "2026-12-16T07:50:19.697Z", 2.111},
                           {"2026-12-16T07:51:00.000Z", "2026-12-16T07:51:00.500Z", 0.5}};
        outages.callsDuringOutage = 3;
        report.settings = {&parsed.options, {2, 7}, {}, "s", "e", 12, StopCause::Signal, outages, {}};
        report.statistics = &statistics;
        // Has to follow the calls above, since the rates are judged from what the statistics hold
        // at this point.
        report.verdicts = JudgeRates(parsed.options, statistics);
    }

    ParsedOptions parsed;
    RunStatistics statistics;
    RunReport report;
};

TEST_F(RunSummaryTest, OneRowPerAddressAndOperationThenOutagesAndVerdicts) {
    const std::vector<std::string> lines = Lines(RunSummary(report));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "summary: 12 passes, stopped by signal");
    const std::vector<std::string> heading{"ADDRESS", "OPERATION", "ATTEMPTS", "SUCCESSES",
                                           "RATE %",  "MEDIAN MS", "P95 MS",   "MAIN FAILURES"};
    EXPECT_EQ(Cells(lines[1]), heading);
    const std::vector<std::vector<std::string>> rows{
        {"all", "query", "8", "5", "62.500", "24.000", "48.000", "no_answer 2, bad_frame 1"},
        {"all", "scan", "2", "1", "50.000", "30.500", "31.000", "refused BARCODE_UNREADABLE 1"},
        {"all", "eject", "5", "1", "20.000", "18.000", "40.000", "refused BUSY 2, bad_frame 1, other 1"},
        {"2", "query", "4", "4", "100.000", "21.500", "23.000", "-"},
        {"2", "scan", "2", "1", "50.000", "30.500", "31.000", "refused BARCODE_UNREADABLE 1"},
        {"2", "eject", "5", "1", "20.000", "18.000", "40.000", "refused BUSY 2, bad_frame 1, other 1"},
        {"7", "query", "4", "1", "25.000", "44.000", "48.000", "no_answer 2, bad_frame 1"},
        {"7", "scan", "0", "0", "-", "-", "-", "-"},
        {"7", "eject", "0", "0", "-", "-", "-", "-"},
    };
    // Two leading lines, nine rows and five tail lines make 16; with fewer, the indexing below
    // would run past the end.
    ASSERT_GE(lines.size(), 2 + rows.size() + 5);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Cells(lines[2 + i]), rows[i]) << lines[2 + i];
    // Numbers right-aligned under their heading, texts left-aligned.
    const std::size_t attemptsEnd = lines[1].find("ATTEMPTS") + std::string("ATTEMPTS").size();
    // The character under the last letter of ATTEMPTS has to be the last digit of the count, as it
    // is in a right-aligned column.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(lines[2 + i].substr(0, attemptsEnd).back(), rows[i][2].back()) << lines[2 + i];

    const std::vector<std::string> tail{
        "outages: 2, 2.611 s in all, calls during them: 3",
        "  outage 1: 2026-12-16T07:50:17.587Z to 2026-12-16T07:50:19.697Z, 2.111 s",
        "  outage 2: 2026-12-16T07:51:00.000Z to 2026-12-16T07:51:00.500Z, 0.500 s",
        "scan: 50.000 % (minimum 90.000 %) FELL SHORT",
        "eject: 20.000 % (minimum 60.000 %) FELL SHORT",
    };
    // Compares up to the end, so an extra line after the verdicts fails too. The verdicts come
    // scan first although the minimum rates were given eject first.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2 + static_cast<long>(rows.size()), lines.end()), tail);
}

TEST_F(RunSummaryTest, AQuietRunAndAPortThatStayedAway) {
    struct Case {
        OutageLog outages;
        StopCause cause;
        std::string first;
        std::string outageLine;
    };
    OutageLog lost;
    lost.outages = {{"a", "b", 60.25}};
    lost.portLost = true;
    const Case cases[] = {
        {{}, StopCause::Passes, "summary: 12 passes, stopped by passes", "outages: none"},
        {lost, StopCause::PortLost, "summary: 12 passes, stopped by port_lost",
         "outages: 1, 60.250 s in all, calls during them: 0; the port did not come back"},
    };
    for (const Case& c : cases) {
        // Replaces the whole log, so the 3 calls set in SetUp are gone and the second case reads
        // 0.
        report.settings.outages = c.outages;
        report.settings.stoppedBy = c.cause;
        const std::vector<std::string> lines = Lines(RunSummary(report));
        EXPECT_EQ(lines.front(), c.first);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.outageLine), lines.end()) << RunSummary(report);
    }
}

TEST(MainFailures, MostFrequentFirstAndAtMostThree) {
    CallStatistics stats;
    const CallMoment moment{1, 1, "t"};
    EXPECT_EQ(MainFailures(stats), "-");
    // Bad frames come three times, BUSY twice, no_answer and status 0xEE once each; the final 0 is
    // a success and adds no failure. That makes four kinds, so the fourth gives way to the dots.
    for (int result : std::initializer_list<int>{TARKEL_ERR_NO_ANSWER, TARKEL_ERR_DEVICE + 0x08,
                                                 TARKEL_ERR_DEVICE + 0x08, TARKEL_ERR_DEVICE + 0xEE,
                                                 TARKEL_ERR_BAD_FRAME, TARKEL_ERR_BAD_FRAME, TARKEL_ERR_BAD_FRAME, 0})
        stats.Add(3, result, std::chrono::milliseconds(1), moment);
    EXPECT_EQ(MainFailures(stats), "bad_frame 3, refused BUSY 2, no_answer 1, ...");
}

}  // namespace
}  // namespace tarkel::runner
