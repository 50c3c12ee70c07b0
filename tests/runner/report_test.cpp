// The report writers: CSV fields, and whole reports read back with a CSV
// reader and Qt's JSON parser.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QJsonArray>
#include <QJsonDocument>

#include "report_format.h"
#include "report_writers.h"
#include "runner_test_support.h"
#include "tarkel_dll.h"

namespace tarkel::runner {
namespace {

using namespace std::chrono_literals;
using testing::CsvSetting;
using testing::CsvStatisticsRow;
using testing::JsonRow;
using testing::ParseCsv;
using testing::ParseJsonReport;

// An input and the exact field it must turn into, without the separator that would follow in a
// row.
struct TextCase {
    const char* text;
    const char* expected;
};

TEST(ReportText, CsvFieldsAreQuotedWhenTheyMustBe) {
    // Quotes go around a field with a comma, a quote, a line break or a blank at either end;
    // quotes inside are doubled. The leading blank matters in practice, since rate texts such as "
    // 95.00%" are padded with one. An empty field and non-ASCII text stay bare.
    const TextCase fields[] = {
        {"abc", "abc"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {" 95.00%", "\" 95.00%\""},
        {"trailing ", "\"trailing \""},
        {"地址为", "地址为"},
    };
    for (const TextCase& c : fields) EXPECT_EQ(CsvField(c.text), c.expected) << c.text;

    // CsvText is for text from outside. One that starts with =, +, - or @ gets an apostrophe in
    // front, so that a spreadsheet shows it as text; the quoting rules come after that.
    // =HYPERLINK("x") thus gains an apostrophe first, and then outer quotes and doubled inner
    // ones. In a=b the sign is not at the start, so nothing changes.
    const TextCase outside[] = {
        {"V1.0", "V1.0"},  {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},     {"-1", "'-1"},
        {"@SUM", "'@SUM"}, {"a=b", "a=b"},
    };
    for (const TextCase& c : outside) EXPECT_EQ(CsvText(c.text), c.expected) << c.text;
}

TEST(ReportText, NumbersHaveAFixedPointWhateverTheLocale) {
    EXPECT_EQ(Fixed(95.0, 3), "95.000");
    EXPECT_EQ(Fixed(2.0 / 3.0 * 100.0, 3), "66.667");
    EXPECT_EQ(Fixed(0.0005, 3), "0.001");
}

// One rounding for every output: the JSON report's number is the figure the
// CSV report and the summary print, ties included (0.3125 is exact in binary
// and goes to the even digit; 0.0005 is a little above its decimal text,
// 99.9995 a little below).
TEST(ReportText, TheJsonNumberIsTheFigureTheTextShows) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.3125, "0.312"},   {0.3135, "0.314"}, {2.0 / 3.0 * 100.0, "66.667"}, {0.0005, "0.001"},
        {99.9995, "99.999"}, {0.0, "0.000"},    {12345.6785, "12345.678"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fixed(c.value, 3), c.text) << c.value;
        // Compared for exact equality, not within a tolerance: Rounded must return the very double
        // that reading the printed text gives. Otherwise the JSON number could show more digits
        // than the CSV figure.
        EXPECT_EQ(Rounded(c.value, 3), std::strtod(c.text, nullptr)) << c.value;
    }
}

// A run at addresses 1 and 4 with a known history.
class WholeReport : public ::testing::Test {
protected:
    // Both the statistics and the time series are fed from the same calls, so the tests can
    // compare one with the other. A failed ASSERT here keeps the test body from running on a
    // half-filled report.
    void SetUp() override {
        // The limit is three passes, but the run below has two and ends by a signal, so the
        // reports must keep the limit and the count apart. Query gets a minimum rate although it
        // is not in --ops.
        const std::vector<std::string> args{"--port", "COM9",       "--ops",    "scan,eject", "--passes",
                                            "3",      "--min-rate", "eject=60", "--min-rate", "query=100"};
        parsed = ParseRunOptions(args);
        ASSERT_EQ(parsed.error, "");
        std::uint64_t sequence = 0;
        std::uint64_t passesEnded = 0;
        // Pass 1's calls end 41 to 44 s into the run and the pass at 45 s;
        // pass 2's calls end 85 to 90 s in, in the run's second minute.
        auto call = [&](Operation operation, int address, int result, int micros, std::uint64_t pass) {
            ++sequence;
            statistics.Record(operation, address, result, std::chrono::microseconds(micros),
                              {sequence, pass, "2025-03-14T14:03:0" + std::to_string(sequence % 10) + ".000+08:00"});
            // The first call of a new pass ends the one before. At call 5, the first with pass 2,
            // passesEnded is 0 and 2 > 1 holds, so pass 1 is closed at 45 s before the call is
            // added. For calls 6 to 10 passesEnded is 1, and nothing more is closed.
            if (pass > passesEnded + 1) series.AddPass(kStart + std::chrono::seconds(45 * ++passesEnded));
            series.AddCall({operation, address, result, std::chrono::microseconds(micros)},
                           kStart + std::chrono::seconds(pass * 40 + sequence));
        };
        // In total, query succeeds in 3 of 4 calls, scan in 2 of 3 and eject in 1 of 3. The
        // figures expected in the tests below follow from these ten lines, so a changed result,
        // time or order changes them too.
        call(Operation::Query, 1, 0, 900, 1);
        call(Operation::Scan, 1, 0, 1200, 1);
        // A refusal by the device is coded as TARKEL_ERR_DEVICE plus the status: 0x08 is reported
        // as BUSY, and the 0x07 of the scan in pass 2 as BARCODE_UNREADABLE.
        call(Operation::Eject, 1, TARKEL_ERR_DEVICE + 0x08, 800, 1);
        // Address 4 doesn't answer in pass 1 and has no scan or eject there. This leaves a gap
        // that the time series test looks for.
        call(Operation::Query, 4, TARKEL_ERR_NO_ANSWER, 48000, 1);
        call(Operation::Query, 1, 0, 1000, 2);
        call(Operation::Scan, 1, TARKEL_ERR_DEVICE + 0x07, 1100, 2);
        call(Operation::Eject, 1, TARKEL_ERR_BAD_FRAME, 30000, 2);
        call(Operation::Query, 4, 0, 700, 2);
        call(Operation::Scan, 4, 0, 1300, 2);
        call(Operation::Eject, 4, 0, 600, 2);
        // No later call comes to end pass 2, so it is closed by hand, 5 s after the last call at
        // 90 s. The minutes are closed after that, when everything has been recorded.
        series.AddPass(kStart + 95s);
        series.CloseMinutes();

        // The values follow the order of the members, so a member added in the middle shifts them.
        // The firmware texts hold a comma, quotes and a leading = to put the escaping of both
        // formats to work.
        report.settings = {&parsed.options,
                           {1, 4},
                           {{1, "V1.0, \"beta\""}, {4, "=cmd"}},
                           "2025-03-14T14:03:00.000+08:00",
                           "2025-03-14T14:03:09.500+08:00",
                           2,
                           StopCause::Signal,
                           {},
                           {}};
        // The report points to the statistics and, through its settings, to the parsed options;
        // both are members of the fixture so that they outlive its use.
        report.statistics = &statistics;
        // Has to come after the calls, because the verdicts are worked out from the statistics as
        // they stand now.
        report.verdicts = JudgeRates(parsed.options, statistics);
    }

    // A fixed start instead of the current time makes each offset exact, so the tests can compare
    // end times and minutes without a tolerance.
    static constexpr callstats::RunSeries::Clock::time_point kStart{};

    ParsedOptions parsed;
    RunStatistics statistics;
    callstats::RunSeries series{kStart};
    RunReport report;
};

TEST_F(WholeReport, JsonCarriesSettingsRunAndStatistics) {
    const QJsonObject json = ParseJsonReport(JsonReport(report));
    // Stops with the raw text in the message; without this, every lookup below would fail with an
    // empty value and hide the cause.
    ASSERT_FALSE(json.isEmpty()) << JsonReport(report);

    const QJsonObject settings = json["settings"].toObject();
    EXPECT_EQ(settings["port"].toString(), "COM9");
    EXPECT_EQ(settings["baud"].toInt(), 9600);
    EXPECT_EQ(settings["addresses"].toArray(), QJsonArray({1, 4}));
    EXPECT_EQ(settings["firmware"]["1"].toString(), "V1.0, \"beta\"");
    EXPECT_EQ(settings["firmware"]["4"].toString(), "=cmd");
    EXPECT_EQ(settings["operations"].toArray(), QJsonArray({"scan", "eject"}));
    EXPECT_EQ(settings["passes_limit"].toInt(), 3);
    // A limit not given is written as null. The check is strict, since Qt gives a missing key as
    // undefined, which is not null.
    EXPECT_TRUE(settings["duration_limit_s"].isNull());
    EXPECT_EQ(settings["min_rates"]["eject"].toDouble(), 60.0);

    const QJsonObject run = json["run"].toObject();
    EXPECT_EQ(run["start"].toString(), "2025-03-14T14:03:00.000+08:00");
    EXPECT_EQ(run["end"].toString(), "2025-03-14T14:03:09.500+08:00");
    EXPECT_EQ(run["passes"].toInt(), 2);
    EXPECT_EQ(run["stopped_by"].toString(), "signal");
    EXPECT_EQ(run["exit_code"].toInt(), 1) << "the status query fell short of 100 %";

    // Address -1 stands for the totals over all addresses; the CSV report calls the same rows
    // "all".
    const QJsonObject eject = JsonRow(json, -1, "eject");
    EXPECT_EQ(eject["attempts"].toInt(), 3);
    EXPECT_EQ(eject["successes"].toInt(), 1);
    EXPECT_EQ(eject["failures"].toInt(), 2);
    // 1 of 3 is 33.333 with three decimals as a number. The text beside it has two decimals and a
    // blank in front, to be as wide as 100.00%.
    EXPECT_DOUBLE_EQ(eject["rate"].toDouble(), 33.333);
    EXPECT_EQ(eject["rate_text"].toString(), " 33.33%");
    EXPECT_EQ(eject["failures_by_reason"]["device_refused"].toInt(), 1);
    EXPECT_EQ(eject["failures_by_reason"]["bad_frame"].toInt(), 1);
    EXPECT_EQ(eject["failures_by_reason"]["no_answer"].toInt(), 0);
    EXPECT_EQ(eject["refused_by_status"].toObject(), QJsonObject({{"BUSY", 1}}));
    // Failed calls count in the times too. The three ejects took 800, 30000 and 600 microseconds;
    // sorted, that is 0.6, 0.8 and 30.0 ms, so the median is 0.8 and the 95th percentile is the
    // largest.
    EXPECT_EQ(eject["times_ms"]["min"].toDouble(), 0.6);
    EXPECT_EQ(eject["times_ms"]["median"].toDouble(), 0.8);
    EXPECT_EQ(eject["times_ms"]["p95"].toDouble(), 30.0);
    EXPECT_EQ(eject["times_ms"]["max"].toDouble(), 30.0);
    // The two failures at address 1 follow each other, in pass 1 and pass 2, with no eject in
    // between; the success at address 4 comes after them.
    EXPECT_EQ(eject["longest_failure_run"].toInt(), 2);
    EXPECT_EQ(eject["last_failure"]["result"].toString(), "BAD_FRAME");
    EXPECT_EQ(eject["last_failure"]["code"].toInt(), TARKEL_ERR_BAD_FRAME);
    EXPECT_EQ(eject["last_failure"]["address"].toInt(), 1);
    EXPECT_EQ(eject["last_failure"]["pass"].toInt(), 2);
    // The bad frame was the seventh call, hence second 07.
    EXPECT_EQ(eject["last_failure"]["at"].toString(), "2025-03-14T14:03:07.000+08:00");
    EXPECT_EQ(eject["min_rate"].toDouble(), 60.0);
    EXPECT_FALSE(eject["met"].toBool());

    const QJsonObject query = JsonRow(json, -1, "query");
    EXPECT_EQ(query["failures_by_reason"]["no_answer"].toInt(), 1);
    EXPECT_FALSE(query["met"].toBool());
    const QJsonObject scan = JsonRow(json, -1, "scan");
    // An operation without a minimum rate has null for the rate but still counts as met, so it
    // can't turn the exit code to 1.
    EXPECT_TRUE(scan["min_rate"].isNull());
    EXPECT_TRUE(scan["met"].toBool());
    EXPECT_TRUE(JsonRow(json, -1, "front").isEmpty()) << "an operation not run has no row";

    // Rows per address; no verdict there.
    const QJsonObject scanAt4 = JsonRow(json, 4, "scan");
    EXPECT_EQ(scanAt4["attempts"].toInt(), 1);
    EXPECT_TRUE(scanAt4["last_failure"].isNull());
    EXPECT_DOUBLE_EQ(scanAt4["times_ms"]["min"].toDouble(), 1.3);
    // The member is absent, not null. The CSV comparison below relies on this to expect an empty
    // field for address rows.
    EXPECT_FALSE(scanAt4.contains("met"));
    EXPECT_EQ(JsonRow(json, 1, "eject")["longest_failure_run"].toInt(), 2);
    EXPECT_EQ(JsonRow(json, 4, "query")["last_failure"]["result"].toString(), "NO_ANSWER");

    // The totals are the sums of the address rows.
    for (const char* operation : {"query", "scan", "eject"}) {
        int attempts = 0, successes = 0;
        for (int address : {1, 4}) {
            attempts += JsonRow(json, address, operation)["attempts"].toInt();
            successes += JsonRow(json, address, operation)["successes"].toInt();
        }
        EXPECT_EQ(JsonRow(json, -1, operation)["attempts"].toInt(), attempts) << operation;
        EXPECT_EQ(JsonRow(json, -1, operation)["successes"].toInt(), successes) << operation;
    }
}

// One call of the time series by minute, operation and address.
QJsonObject SeriesCall(const QJsonObject& json, int minute, const char* operation, int address) {
    for (const QJsonValue& call : json["time_series"]["minutes"][minute]["calls"].toArray())
        if (call["operation"].toString() == QLatin1String(operation) && call["address"].toInt() == address)
            return call.toObject();
    return {};
}

TEST_F(WholeReport, JsonCarriesTheTimeSeriesAndTheHistograms) {
    // The fixture leaves the series out of the report; a test that wants it sets it here, before
    // the report is written.
    report.series = &series;
    const QJsonObject json = ParseJsonReport(JsonReport(report));
    EXPECT_EQ(json["tool"].toString(), "tarkel_cycle");
    EXPECT_EQ(json["version"].toInt(), callstats::kReportVersion);
    const QJsonObject timeSeries = json["time_series"].toObject();
    EXPECT_EQ(timeSeries["minute_s"].toInt(), 60);

    const QJsonArray minutes = timeSeries["minutes"].toArray();
    // Pass 1's calls lie at 41 to 44 s and fall into minute 0; those of pass 2, at 85 to 90 s,
    // fall into minute 1.
    ASSERT_EQ(minutes.size(), 2);
    EXPECT_EQ(minutes[0]["minute"].toInt(), 0);
    EXPECT_EQ(minutes[1]["minute"].toInt(), 1);
    const QJsonObject eject = SeriesCall(json, 0, "eject", 1);
    EXPECT_EQ(eject["attempts"].toInt(), 1);
    EXPECT_EQ(eject["successes"].toInt(), 0);
    EXPECT_EQ(eject["failures"].toInt(), 1);
    EXPECT_EQ(eject["failures_by_reason"]["device_refused"].toInt(), 1);
    EXPECT_EQ(eject["times_ms"]["median"].toDouble(), 0.8);
    EXPECT_TRUE(SeriesCall(json, 0, "scan", 4).isEmpty()) << "only cells with calls";
    const QJsonObject query4 = SeriesCall(json, 1, "query", 4);
    EXPECT_EQ(query4["attempts"].toInt(), 1);
    EXPECT_EQ(query4["times_ms"]["max"].toDouble(), 0.7);

    // Every row of the report is the sum of its minutes.
    for (const QJsonValue& entry : json["addresses"].toArray()) {
        const int address = entry["address"].toInt();
        for (const QJsonValue& row : entry["operations"].toArray()) {
            // Kept in a variable because constData() points into it; taken from a temporary, the
            // pointer would be dangling by the time SeriesCall uses it.
            const QByteArray operation = row["operation"].toString().toUtf8();
            int attempts = 0, successes = 0, badFrames = 0;
            // Minutes without such a call add 0, so the sums also hold for address 4, which has no
            // scan in minute 0.
            for (int minute = 0; minute < minutes.size(); ++minute) {
                const QJsonObject call = SeriesCall(json, minute, operation.constData(), address);
                attempts += call["attempts"].toInt();
                successes += call["successes"].toInt();
                badFrames += call["failures_by_reason"]["bad_frame"].toInt();
            }
            SCOPED_TRACE(std::to_string(address) + " " + operation.toStdString());
            EXPECT_EQ(attempts, row["attempts"].toInt());
            EXPECT_EQ(successes, row["successes"].toInt());
            EXPECT_EQ(badFrames, row["failures_by_reason"]["bad_frame"].toInt());
        }
    }

    // Per pass: every reported operation, in report order, over all addresses.
    const QJsonArray passes = timeSeries["passes"].toArray();
    ASSERT_EQ(passes.size(), 2);
    EXPECT_EQ(passes[0]["pass"].toInt(), 1);
    EXPECT_EQ(passes[0]["end_s"].toDouble(), 45.0);
    EXPECT_EQ(passes[1]["end_s"].toDouble(), 95.0);
    const QJsonArray second = passes[1]["operations"].toArray();
    // Three, though --ops named two: the status query is reported as well, and it comes first.
    ASSERT_EQ(second.size(), 3);
    EXPECT_EQ(second[0].toObject(), QJsonObject({{"operation", "query"}, {"attempts", 2}, {"successes", 2}}));
    EXPECT_EQ(second[1].toObject(), QJsonObject({{"operation", "scan"}, {"attempts", 2}, {"successes", 1}}));
    EXPECT_EQ(second[2].toObject(), QJsonObject({{"operation", "eject"}, {"attempts", 2}, {"successes", 1}}));

    // The totals carry the histogram the console draws; address rows do not.
    const QJsonObject histogram = JsonRow(json, -1, "query")["times_histogram"].toObject();
    // 25 bins of 2 ms cover 0 to 50 ms. The three short times fall into bin 0, and 48 ms into bin
    // 48 / 2 = 24, the last.
    EXPECT_EQ(histogram["first_ms"].toDouble(), 0.0);
    EXPECT_EQ(histogram["bin_ms"].toDouble(), 2.0);
    QJsonArray counts;
    for (int bin = 0; bin < 25; ++bin) counts.append(bin == 0 ? 3 : bin == 24 ? 1 : 0);
    EXPECT_EQ(histogram["counts"].toArray(), counts) << "0.7, 0.9, 1.0 and 48 ms";
    EXPECT_FALSE(JsonRow(json, 1, "query").contains("times_histogram"));
}

TEST_F(WholeReport, WithoutATimeSeriesTheMemberIsNull) {
    const QJsonObject json = ParseJsonReport(JsonReport(report));
    EXPECT_TRUE(json.contains("time_series"));
    EXPECT_TRUE(json["time_series"].isNull());
    EXPECT_EQ(json["version"].toInt(), callstats::kReportVersion);
}

TEST_F(WholeReport, JsonGivesOutsideTextBackUnchanged) {
    // The text with a NUL is built with its length of 5, since a plain literal would end at the
    // NUL. The last text has a real backslash followed by x01, and must not come back as the
    // control character itself.
    const std::string texts[] = {
        "plain",     "quote \" and backslash \\",          "line\nbreak\r\ttab", std::string("nul\0x", 5), "\x01\x1f",
        "固件 V1.0", "\\x01 as the device text escapes it"};
    for (const std::string& text : texts) {
        // Replaces the firmware text of address 4 on each round. Unlike CSV, JSON adds no
        // apostrophe or other guard, so the text read back has to be equal byte for byte.
        report.settings.firmware[4] = text;
        const std::string written = JsonReport(report);
        const QJsonObject json = ParseJsonReport(written);
        ASSERT_FALSE(json.isEmpty()) << written;
        EXPECT_EQ(json["settings"]["firmware"]["4"].toString().toStdString(), text) << written;
    }
}

TEST_F(WholeReport, AnAddressWithoutCallsHasNullsWhereThereIsNothingToSay) {
    // Added after the statistics were filled, so address 9 is known to the settings but has no
    // call. Its rows must come from the list of addresses, not from the recorded calls.
    report.settings.addresses.push_back(9);
    const QJsonObject json = ParseJsonReport(JsonReport(report));
    const QJsonObject query = JsonRow(json, 9, "query");
    ASSERT_FALSE(query.isEmpty());
    // The fallback -1 tells a missing member from a real 0.
    EXPECT_EQ(query["attempts"].toInt(-1), 0);
    EXPECT_TRUE(query["rate"].isNull());
    EXPECT_EQ(query["rate_text"].toString(), "0%");
    EXPECT_TRUE(query["times_ms"].isNull());
    EXPECT_TRUE(query["last_failure"].isNull());
    EXPECT_EQ(query["refused_by_status"].toObject(), QJsonObject());

    const auto csv = CsvStatisticsRow(ParseCsv(CsvReport(report)), "9", "query");
    // The formats differ here on purpose of the check: JSON has null for the rate of no calls, CSV
    // has 0.000. Times and the last failure are empty fields in CSV.
    EXPECT_EQ(testing::CsvField(csv, "rate"), "0.000");
    EXPECT_EQ(testing::CsvField(csv, "median_ms"), "");
    EXPECT_EQ(testing::CsvField(csv, "last_failure"), "");
}

TEST_F(WholeReport, CsvSaysTheSameAsJson) {
    const auto rows = ParseCsv(CsvReport(report));
    EXPECT_EQ(CsvSetting(rows, "port"), "COM9");
    // Lists are joined with blanks, not commas, so they need no quotes in a CSV field.
    EXPECT_EQ(CsvSetting(rows, "addresses"), "1 4");
    EXPECT_EQ(CsvSetting(rows, "firmware_1"), "V1.0, \"beta\"");
    EXPECT_EQ(CsvSetting(rows, "firmware_4"), "'=cmd") << "never a formula in a spreadsheet";
    EXPECT_EQ(CsvSetting(rows, "operations"), "scan eject");
    EXPECT_EQ(CsvSetting(rows, "passes_limit"), "3");
    EXPECT_EQ(CsvSetting(rows, "duration_limit_s"), "");
    EXPECT_EQ(CsvSetting(rows, "passes"), "2");
    EXPECT_EQ(CsvSetting(rows, "stopped_by"), "signal");
    EXPECT_EQ(CsvSetting(rows, "exit_code"), "1");

    const QJsonObject json = ParseJsonReport(JsonReport(report));
    struct Row {
        std::string address;
        const char* operation;
        int jsonAddress;
    };
    // Totals and address rows are mixed: met has a value only in the former. Scan at address 4
    // never failed and checks the empty last failure.
    const Row compared[] = {{"all", "query", -1}, {"all", "scan", -1}, {"all", "eject", -1},
                            {"1", "eject", 1},    {"4", "query", 4},   {"4", "scan", 4}};
    for (const Row& row : compared) {
        SCOPED_TRACE(row.address + " " + row.operation);
        const auto csv = CsvStatisticsRow(rows, row.address, row.operation);
        ASSERT_FALSE(csv.empty());
        const QJsonObject expected = JsonRow(json, row.jsonAddress, row.operation);
        EXPECT_EQ(std::stoi(testing::CsvField(csv, "attempts")), expected["attempts"].toInt());
        EXPECT_EQ(std::stoi(testing::CsvField(csv, "successes")), expected["successes"].toInt());
        EXPECT_EQ(testing::CsvField(csv, "rate_text"), expected["rate_text"].toString().toStdString());
        for (const char* reason : {"no_answer", "device_refused", "bad_frame", "port_gone", "other"})
            EXPECT_EQ(std::stoi(testing::CsvField(csv, reason)), expected["failures_by_reason"][reason].toInt());
        EXPECT_EQ(std::stoi(testing::CsvField(csv, "longest_failure_run")), expected["longest_failure_run"].toInt());
        // Without a failure JSON has null, and looking up "result" in it gives an empty string,
        // the same as the empty CSV field.
        EXPECT_EQ(testing::CsvField(csv, "last_failure"), expected["last_failure"]["result"].toString().toStdString());
        EXPECT_EQ(testing::CsvField(csv, "met"),
                  expected.contains("met") ? (expected["met"].toBool() ? "yes" : "no") : "");
    }
    // Written as the status name, a colon and the count.
    EXPECT_EQ(testing::CsvField(CsvStatisticsRow(rows, "all", "eject"), "refused_by_status"), "BUSY:1");
    EXPECT_EQ(testing::CsvField(CsvStatisticsRow(rows, "1", "scan"), "refused_by_status"), "BARCODE_UNREADABLE:1");
    EXPECT_EQ(testing::CsvField(CsvStatisticsRow(rows, "all", "eject"), "median_ms"), "0.800");
}

// A checkpoint is a report of the run so far: the same figures, marked as not
// final, with the time it was taken and nothing said of an end not yet come.
TEST_F(WholeReport, ACheckpointSaysItIsNotFinalAndClaimsNoEnd) {
    // Setting this time is all that turns the report into a checkpoint. The settings still hold an
    // end time and StopCause::Signal, and the writers must hold these back.
    report.settings.checkpointTime = "2025-03-14T14:03:05.000+08:00";
    const QJsonObject run = ParseJsonReport(JsonReport(report))["run"].toObject();
    // The fallback is the opposite of the expected value, so a missing member fails the check; the
    // final report below does the same with false.
    EXPECT_FALSE(run["final"].toBool(true));
    EXPECT_EQ(run["checkpoint"].toString(), "2025-03-14T14:03:05.000+08:00");
    // The interval comes from the options, where 60 s is the default of --checkpoint.
    EXPECT_EQ(run["checkpoint_interval_s"].toDouble(), 60.0);
    for (const char* unknown : {"end", "stopped_by", "exit_code"}) {
        EXPECT_TRUE(run.contains(unknown)) << unknown;
        EXPECT_TRUE(run[unknown].isNull()) << unknown;
    }
    EXPECT_EQ(run["passes"].toInt(), 2);
    EXPECT_EQ(JsonRow(ParseJsonReport(JsonReport(report)), -1, "eject")["attempts"].toInt(), 3);

    const auto rows = ParseCsv(CsvReport(report));
    EXPECT_EQ(CsvSetting(rows, "final"), "no");
    EXPECT_EQ(CsvSetting(rows, "checkpoint"), "2025-03-14T14:03:05.000+08:00");
    for (const char* unknown : {"end", "stopped_by", "exit_code"}) EXPECT_EQ(CsvSetting(rows, unknown), "") << unknown;

    // With the time cleared, the same report becomes final, and the end and stop cause held back
    // before appear again.
    report.settings.checkpointTime.clear();
    const QJsonObject last = ParseJsonReport(JsonReport(report))["run"].toObject();
    EXPECT_TRUE(last["final"].toBool(false));
    EXPECT_TRUE(last["checkpoint"].isNull());
    EXPECT_EQ(last["stopped_by"].toString(), "signal");
    EXPECT_EQ(CsvSetting(ParseCsv(CsvReport(report)), "final"), "yes");
}

}  // namespace
}  // namespace tarkel::runner
