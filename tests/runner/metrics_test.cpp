// The metrics text: label escaping, the counts and the histogram a known set
// of calls gives, and promtool's verdict on the whole exposition.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "metrics.h"
#include "runner_test_support.h"

namespace tarkel::runner {
namespace {

using namespace std::chrono_literals;

// Feeds a MetricsCollector with fixed calls and compares its text with lines worked out by hand.
// FillSample gives the same declared series, calls and passes to the three tests that need a
// filled collector, and each then asks for Text. HasLine matches whole lines only: it puts a
// newline in front of the text so that the first line can match too, and the line must end in a
// newline as well. The promtool tests run that checker on the collector's text and on files under
// res/prometheus, and are skipped where it is not installed.
bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Backslash, double quote and newline each become two characters. The case made of just these
// three therefore comes out as six: two backslashes, a backslash and a quote, a backslash and the
// letter n.
TEST(Metrics, LabelValuesAreEscapedAsTheFormatAsks) {
    const std::pair<std::string, std::string> cases[] = {
        {"bench 7", "bench 7"},         {R"(a"b)", R"(a\"b)"},
        {R"(C:\dev\)", R"(C:\\dev\\)"}, {"two\nlines", R"(two\nlines)"},
        {"\\\"\n", R"(\\\"\n)"},        {"tab\tand ümlaut", "tab\tand ümlaut"},  // only those three are escaped
    };
    for (const auto& [raw, escaped] : cases) EXPECT_EQ(EscapeLabelValue(raw), escaped) << raw;
}

// A collector with hostile texts from outside and a few calls of known
// results and times at address 3.
constexpr const char* kHostileBench = "bench \"7\"\\\nline";

// Declares two addresses and two operations but calls only scan at address 3, so the other series
// have to show up with zeros. The numbers expected in the tests follow from these calls: changing
// or adding one shifts the counts, the buckets and the sum.
void FillSample(MetricsCollector& collector) {
    collector.Declare({3, 5}, {Operation::Query, Operation::Scan});
    // Given in percent but shown as a ratio: 99.5 appears in the text as 0.995.
    collector.SetMinRate(Operation::Scan, 99.5);
    collector.SetFirmware(3, R"(V1.0 "beta" \x01)");
    // A fixed time in whole seconds, so the start time line can be compared exactly.
    collector.SetStartTime(std::chrono::system_clock::time_point(1765000000s));
    collector.SetRunning(true);
    collector.RecordCall(Operation::Scan, 3, 0, 1000us);  // on the edge of the first bucket: inside it
    collector.RecordCall(Operation::Scan, 3, 0, 1001us);  // just past it
    collector.RecordCall(Operation::Scan, 3, TARKEL_ERR_NO_ANSWER, 48ms);
    // The base code with 5 added is counted under device_refused, so that reason is not tied to
    // the bare TARKEL_ERR_DEVICE value.
    collector.RecordCall(Operation::Scan, 3, TARKEL_ERR_DEVICE + 0x05, 20ms);
    // At 2.5 s this call is above the 2 s bound, so it shows only in the +Inf bucket, the count
    // and the sum.
    collector.RecordCall(Operation::Scan, 3, TARKEL_ERR_PORT_GONE, 2500ms);  // past the last bucket
    collector.RecordPass();
    collector.RecordPass();
}

TEST(Metrics, CallsGoIntoCountersAndTheHistogram) {
    MetricsCollector collector(kHostileBench, "COM7");
    FillSample(collector);
    const std::string text = collector.Text();
    // The labels as they must stand in the text, so already escaped, while the collector was given
    // the bench name unescaped. The raw string keeps the backslashes as written.
    const std::string run = R"(bench="bench \"7\"\\\nline",port="COM7")";
    const std::string scan3 = run + R"(,address="3",operation="scan")";
    // Buckets are cumulative and take failed calls too: 1 ms gives 1 at 0.001, 1.001 ms makes it 2
    // at 0.0025, 20 ms makes 3 at 0.025, 48 ms makes 4 at 0.05, and 2.5 s is the fifth at +Inf.
    // The sum is 0.001 + 0.001001 + 0.02 + 0.048 + 2.5 = 2.570001. The two calls with result 0 are
    // the successes; the other three fall under one reason each, and bad_frame stays at 0.
    for (const std::string& line : std::vector<std::string>{
             "tarkel_cycle_attempts_total{" + scan3 + "} 5",
             "tarkel_cycle_successes_total{" + scan3 + "} 2",
             "tarkel_cycle_failures_total{" + scan3 + R"(,reason="no_answer"} 1)",
             "tarkel_cycle_failures_total{" + scan3 + R"(,reason="device_refused"} 1)",
             "tarkel_cycle_failures_total{" + scan3 + R"(,reason="port_gone"} 1)",
             "tarkel_cycle_failures_total{" + scan3 + R"(,reason="bad_frame"} 0)",
             "tarkel_cycle_response_time_seconds_bucket{" + scan3 + R"(,le="0.001"} 1)",
             "tarkel_cycle_response_time_seconds_bucket{" + scan3 + R"(,le="0.0025"} 2)",
             "tarkel_cycle_response_time_seconds_bucket{" + scan3 + R"(,le="0.025"} 3)",
             "tarkel_cycle_response_time_seconds_bucket{" + scan3 + R"(,le="0.05"} 4)",
             "tarkel_cycle_response_time_seconds_bucket{" + scan3 + R"(,le="2"} 4)",
             "tarkel_cycle_response_time_seconds_bucket{" + scan3 + R"(,le="+Inf"} 5)",
             "tarkel_cycle_response_time_seconds_count{" + scan3 + "} 5",
             "tarkel_cycle_response_time_seconds_sum{" + scan3 + "} 2.570001",
             // Declared series are there before their first call.
             "tarkel_cycle_attempts_total{" + run + R"(,address="5",operation="query"} 0)",
             "tarkel_cycle_min_success_ratio{" + run + R"(,operation="scan"} 0.995)",
             "tarkel_cycle_passes_total{" + run + "} 2",
             "tarkel_cycle_outages_total{" + run + "} 0",
             "tarkel_cycle_outage_seconds_total{" + run + "} 0",
             "tarkel_cycle_start_time_seconds{" + run + "} 1765000000",
             "tarkel_cycle_running{" + run + "} 1",
             "tarkel_cycle_firmware_info{" + run + R"(,address="3",firmware="V1.0 \"beta\" \\x01"} 1)",
             "# TYPE tarkel_cycle_response_time_seconds histogram",
         }) {
        EXPECT_TRUE(HasLine(text, line)) << line << "\n---\n" << text;
    }
    // When the figures were written: what tells a dead writer's file from a live one.
    const std::string written = "\ntarkel_cycle_written_time_seconds{" + run + "} ";
    // The value is the clock at the time of writing, so no whole line can be expected here. The
    // newline at the front of the searched text ties the match to the start of a line, and stod
    // stops at the line's end.
    const std::size_t at = text.find(written);
    ASSERT_NE(at, std::string::npos) << text;
    const double seconds = std::stod(text.substr(at + written.size()));
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(seconds, now, 5.0);
    // A series only for what was declared or called.
    EXPECT_EQ(text.find(R"(operation="eject")"), std::string::npos);
    EXPECT_NE(text.find(R"(address="5",operation="scan"} 0)"), std::string::npos);
}

TEST(Metrics, OutagesAndTheEndOfTheRunShow) {
    MetricsCollector collector(kHostileBench, "COM7");
    FillSample(collector);
    // A count and a total of seconds. FillSample sets no outages, which is why the test above
    // expects 0 for both.
    collector.SetOutages({2, 12.5});
    // Overrides the true set by FillSample; the series stays in the text and drops to 0.
    collector.SetRunning(false);
    const std::string text = collector.Text();
    EXPECT_NE(text.find(R"(tarkel_cycle_outages_total{bench="bench \"7\"\\\nline",port="COM7"} 2)"), std::string::npos);
    EXPECT_NE(text.find(R"(tarkel_cycle_outage_seconds_total{bench="bench \"7\"\\\nline",port="COM7"} 12.5)"),
              std::string::npos);
    EXPECT_NE(text.find(R"(tarkel_cycle_running{bench="bench \"7\"\\\nline",port="COM7"} 0)"), std::string::npos);
}

TEST(Metrics, PromtoolAcceptsTheText) {
    const QString promtool = QStandardPaths::findExecutable("promtool");
    if (promtool.isEmpty()) GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
    MetricsCollector sample(kHostileBench, "COM7");
    FillSample(sample);
    // The second collector has nothing declared and no calls, so the text of an untouched
    // collector must be accepted too.
    for (const std::string& text : {sample.Text(), MetricsCollector("b", "COM1").Text()}) {
        QProcess check;
        check.start(promtool, {"check", "metrics"});
        ASSERT_TRUE(check.waitForStarted());
        check.write(QByteArray::fromStdString(text));
        // promtool reads its standard input to the end. Without closing the channel it would wait
        // for more, and the wait below would run out.
        check.closeWriteChannel();
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                       << check.readAllStandardError().toStdString() << "\n---\n"
                                       << text;
    }
}

// The scrape configuration and the alert rules of docs/fleet.md, as shipped;
// the rules' own tests (tarkel-cycle-rules.test.yml: a silent bench alerts
// only while its run was going on, whatever its file's name).
TEST(Metrics, PromtoolAcceptsTheShippedConfigurationAndRules) {
    const QString promtool = QStandardPaths::findExecutable("promtool");
    if (promtool.isEmpty()) GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
    // TARKEL_SOURCE_DIR has to be a string literal, since it is joined to the rest of the path at
    // compile time.
    const QString folder = QStringLiteral(TARKEL_SOURCE_DIR "/res/prometheus/");
    const QStringList checks[] = {{"check", "rules", folder + "tarkel-cycle-rules.yml"},
                                  {"check", "config", "--syntax-only", folder + "prometheus.yml"},
                                  {"test", "rules", folder + "tarkel-cycle-rules.test.yml"}};
    for (const QStringList& args : checks) {
        QProcess check;
        check.start(promtool, args);
        // No separate check for the start is needed: this is also false when promtool could not be
        // started.
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << args.join(' ').toStdString() << "\n"
                                       << check.readAllStandardOutput().toStdString()
                                       << check.readAllStandardError().toStdString();
    }
}

}  // namespace
}  // namespace tarkel::runner
