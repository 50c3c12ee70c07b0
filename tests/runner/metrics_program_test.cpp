// tarkel_cycle's metrics from the outside: the built program against the
// in-process simulator, scraped by a real Prometheus server on loopback whose
// query API must count what the runner's own report counts; promtool on the
// text served and on the metrics file; a hostile bench name and firmware text
// that come back unchanged through Prometheus; a port in use refused before
// the run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>
#include <fstream>
#include <thread>

#include "runner_test_support.h"
#include "sim_run.h"

namespace tarkel::runner {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A port of loopback that was free a moment ago.
quint16 FreePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// A child process that is killed and reaped if the test leaves it running.
class Child {
public:
    Child(const QString& program, const std::vector<std::string>& args) {
        QStringList list;
        for (const std::string& arg : args) list << QString::fromStdString(arg);
        process_.setProgram(program);
        process_.setArguments(list);
        process_.start();
    }
    ~Child() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() { return process_.waitForStarted(10000); }
    // The exit code, or -1 when it did not end in time or crashed.
    int Finish(int milliseconds) {
        if (!process_.waitForFinished(milliseconds) || process_.exitStatus() != QProcess::NormalExit) return -1;
        return process_.exitCode();
    }
    std::string Out() { return out_ += process_.readAllStandardOutput().toStdString(); }
    std::string Err() { return err_ += process_.readAllStandardError().toStdString(); }

private:
    QProcess process_;
    std::string out_, err_;
};

// GET `url`: the body, empty on any error.
QByteArray Get(const QUrl& url) {
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    const bool good = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    const QByteArray body = good ? reply->readAll() : QByteArray();
    reply->abort();
    reply->deleteLater();
    return body;
}

// The result vector of an instant query; empty when the query failed.
QJsonArray Query(quint16 prometheusPort, const QString& promql) {
    QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(prometheusPort));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("query"), promql);
    url.setQuery(query);
    const QJsonObject answer = QJsonDocument::fromJson(Get(url)).object();
    return answer["status"].toString() == "success" ? answer["data"]["result"].toArray() : QJsonArray();
}

// promtool's verdict on `text`: empty when accepted.
std::string PromtoolProblems(const QString& promtool, const QByteArray& text) {
    QProcess check;
    check.start(promtool, {"check", "metrics"});
    if (!check.waitForStarted()) return "promtool did not start";
    check.write(text);
    check.closeWriteChannel();
    if (!check.waitForFinished(30000)) return "promtool did not end";
    if (check.exitCode() == 0) return {};
    return (check.readAllStandardOutput() + check.readAllStandardError()).toStdString();
}

TEST(CycleMetrics, APortInUseIsAUsageErrorBeforeTheRun) {
    SimulatedBus bus(FeedingBus({0}, 3));
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const std::string address = "127.0.0.1:" + std::to_string(taken.serverPort());
    Child cycle(TARKEL_CYCLE_EXE, {"--port", bus.Port(), "--passes", "1", "--metrics-listen", address});
    ASSERT_TRUE(cycle.Started());
    EXPECT_EQ(cycle.Finish(30000), 2);
    EXPECT_EQ(cycle.Out(), "");
    EXPECT_EQ(cycle.Err(), "tarkel_cycle: --metrics-listen: cannot listen on " + address +
                               " (port in use, or not an address of this machine)\n");
    EXPECT_EQ(CycleRequestsSeen(bus.Record()), 0u) << "nothing reached the bus";
}

TEST(CycleMetrics, PrometheusCountsWhatTheReportCounts) {
    const QString prometheus = QStandardPaths::findExecutable("prometheus");
    const QString promtool = QStandardPaths::findExecutable("promtool");
    if (prometheus.isEmpty() || promtool.isEmpty())
        GTEST_SKIP() << "prometheus and promtool (Debian package prometheus) are not installed";

    sim::SimOptions options = FeedingBus({0, 2}, 11);
    options.bus.firmware = R"(FW "q" \b)";
    options.bus.faults.dropRate[CommandOf("scan")] = 0.2;
    SimulatedBus bus(options);
    const std::string bench = "bench \"7\"\\\nline";
    const std::string json = bus.File("run.json"), metricsFile = bus.File("run.prom");
    const quint16 metricsPort = FreePort(), prometheusPort = FreePort();
    ASSERT_TRUE(metricsPort != 0 && prometheusPort != 0);

    // Prometheus scrapes every second; its storage is inside the bus's temporary folder.
    const std::string config = bus.File("prometheus.yml");
    std::ofstream(config) << "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                          << "scrape_configs:\n  - job_name: tarkel_cycle\n    static_configs:\n"
                          << "      - targets: ['127.0.0.1:" << metricsPort << "']\n";
    Child server(prometheus, {"--config.file=" + config, "--storage.tsdb.path=" + bus.File("tsdb"),
                              "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)});
    ASSERT_TRUE(server.Started());

    Child cycle(TARKEL_CYCLE_EXE, {"--port",
                                   bus.Port(),
                                   "--probe",
                                   "--addresses",
                                   "0,2",
                                   "--duration",
                                   "14s",
                                   "--min-rate",
                                   "scan=90",
                                   "--bench",
                                   bench,
                                   "--metrics-listen",
                                   "127.0.0.1:" + std::to_string(metricsPort),
                                   "--metrics-linger",
                                   "4s",
                                   "--metrics-file",
                                   metricsFile,
                                   "--report",
                                   json,
                                   "--quiet"});
    ASSERT_TRUE(cycle.Started());

    // While the run lasts: the served text is what promtool accepts.
    const QUrl metricsUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(metricsPort));
    QByteArray served;
    for (auto deadline = Clock::now() + 10s; served.isEmpty() && Clock::now() < deadline;
         std::this_thread::sleep_for(200ms))
        served = Get(metricsUrl);
    ASSERT_FALSE(served.isEmpty()) << cycle.Err();
    EXPECT_NE(served.indexOf("tarkel_cycle_running{"), -1);
    EXPECT_EQ(PromtoolProblems(promtool, served), "");

    // Once Prometheus has scraped the end of the run (running 0, within the
    // linger), that scrape holds the final counts. The queries take the last
    // sample of the last minute: once the runner is gone, Prometheus marks
    // its series stale and a plain instant query finds nothing.
    const QString endOfRun = QStringLiteral("last_over_time(tarkel_cycle_running[1m]) == 0");
    QJsonArray ended;
    for (auto deadline = Clock::now() + 40s; ended.isEmpty() && Clock::now() < deadline;
         std::this_thread::sleep_for(500ms))
        ended = Query(prometheusPort, endOfRun);
    ASSERT_EQ(ended.size(), 1) << "Prometheus never saw the run end; runner: " << cycle.Err();
    EXPECT_EQ(ended.at(0)["metric"]["bench"].toString().toStdString(), bench) << "the label survived the round trip";
    const int exitCode = cycle.Finish(30000);

    const QJsonObject report = ParseJsonReport(ReadFile(json));
    ASSERT_FALSE(report.isEmpty()) << cycle.Err();
    EXPECT_EQ(exitCode, report["run"]["exit_code"].toInt()) << cycle.Err();
    const QString byOperation = QStringLiteral("sum by (operation) (last_over_time(tarkel_cycle_%1_total[1m]))");
    for (const char* counter : {"attempts", "successes"}) {
        std::map<std::string, std::int64_t> counted;
        for (const QJsonValue& sample : Query(prometheusPort, byOperation.arg(counter)))
            counted[sample["metric"]["operation"].toString().toStdString()] =
                sample["value"][1].toString().toLongLong();
        std::map<std::string, std::int64_t> reported;
        for (const QJsonValue& row : report["totals"].toArray())
            reported[row["operation"].toString().toStdString()] = row[counter].toInteger();
        EXPECT_EQ(counted, reported) << counter;
        EXPECT_GT(reported["query"], 10) << "the run made some passes";
    }
    const QString scanQuery = QStringLiteral(R"(last_over_time(tarkel_cycle_attempts_total{operation="scan"}[1m]))");
    std::printf("query: %s\nanswer: %s\n", qPrintable(scanQuery),
                QJsonDocument(Query(prometheusPort, scanQuery)).toJson(QJsonDocument::Compact).constData());
    // The firmware text as an info metric, quotes and backslash and all.
    const QJsonArray firmware = Query(prometheusPort, QStringLiteral("last_over_time(tarkel_cycle_firmware_info[1m])"));
    ASSERT_EQ(firmware.size(), 2);
    for (const QJsonValue& sample : firmware)
        EXPECT_EQ(sample["metric"]["firmware"].toString().toStdString(), options.bus.firmware);
    // The failures by reason add up to the report's.
    const QJsonArray dropped = Query(
        prometheusPort,
        QStringLiteral(R"(sum(last_over_time(tarkel_cycle_failures_total{operation="scan",reason="no_answer"}[1m])))"));
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped.at(0)["value"][1].toString().toLongLong(),
              JsonRow(report, -1, "scan")["failures_by_reason"]["no_answer"].toInteger());

    // The metrics file holds the end of the run, and promtool accepts it.
    const std::string file = ReadFile(metricsFile);
    EXPECT_NE(file.find("tarkel_cycle_running{bench=\"bench \\\"7\\\"\\\\\\nline\",port=\"" + bus.Port() + "\"} 0\n"),
              std::string::npos)
        << file;
    EXPECT_EQ(PromtoolProblems(promtool, QByteArray::fromStdString(file)), "");
}

}  // namespace
}  // namespace tarkel::runner

int main(int argc, char** argv) {
    // The HTTP client of the tests needs an application object.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
