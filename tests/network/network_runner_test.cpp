// tarkel_cycle on a network port through ser2net: ser2net stopped in the
// middle of a run and started again is one outage and the run goes on to exit
// 0; ser2net that stays away ends the run with exit 3. The report, the
// messages and the capture name the port by its URL, as they name a serial
// port. The same outage on a TLS port: the run reconnects through TLS.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <future>
#include <sstream>
#include <thread>

#include "cycle_program.h"
#include "network_support.h"
#include "pcapng_reader.h"
#include "runner_test_support.h"
#include "sim_run.h"
#include "test_certificates.h"

namespace tarkel::network_test {
namespace {

using runner::testing::FeedingBus;
using runner::testing::SimulatedBus;

// What the program returned and wrote, kept by value so it outlives the thread that ran it.
struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

struct RunResult {
    Outcome outcome;
    QJsonObject report;
};

// The program on a thread of its own while the test stops ser2net for
// `away` (and starts it again when `comesBack`).
RunResult RunWithOutage(SimulatedBus& bus, Ser2net& ser2net, const std::string& url, std::vector<std::string> args,
                        std::chrono::milliseconds away, bool comesBack) {
    const std::string json = bus.File("network.json");
    // The shared options go after the test's own, and network.pcapng must keep this name because
    // the test opens the capture by it afterwards.
    args.insert(args.end(), {"--port", url, "--report", json, "--capture", bus.File("network.pcapng"), "--quiet"});
    // args is captured by copy, so the thread never touches the caller's vector. The future from
    // std::async waits in its destructor, so the thread can't outlive this function.
    auto run = std::async(std::launch::async, [args] {
        // Nothing in this lambda clears the flag, so the run has to end by its duration or by
        // losing the port.
        std::atomic<int> running{1};
        std::ostringstream out, err;
        const int code = runner::RunCycleProgram(args, running, {out, err, false});
        return Outcome{code, out.str(), err.str()};
    });
    // Lets the run get going first. With a duration of 6 s and 1.5 s away, the server is back at
    // about 3 s, which leaves about 3 s to reconnect and go on.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ser2net.Stop();
    std::this_thread::sleep_for(away);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which this function can't
    // do.
    if (comesBack) {
        EXPECT_TRUE(ser2net.Start()) << ser2net.Log();
    }
    // get() blocks until the program has returned, so the report is read only after the run is
    // over.
    RunResult result{run.get(), {}};
    result.report = runner::testing::ParseJsonReport(runner::testing::ReadFile(json));
    return result;
}

TEST(RunnerOverTheNetwork, Ser2netStoppedAndStartedAgainIsOneOutage) {
    for (const bool rfc2217 : {true, false}) {
        SimulatedBus bus(FeedingBus({0, 1}, 31));
        // Declared after the bus and so destroyed before it: the server goes before the line it
        // serves.
        Ser2net ser2net(bus.Simulator().SlavePath());
        ASSERT_TRUE(ser2net.Start()) << ser2net.Log();
        // Taken once, before the outage, so the restarted server has to listen on the same port
        // for the run to find it.
        const std::string url = rfc2217 ? ser2net.Rfc2217Url() : ser2net.TcpUrl();
        const RunResult run = RunWithOutage(bus, ser2net, url, {"--duration", "6", "--addresses", "0,1"},
                                            std::chrono::milliseconds(1500), true);
        ASSERT_EQ(run.outcome.exitCode, runner::kExitAllMet) << url << "\n" << run.outcome.err;
        const QJsonObject runPart = run.report["run"].toObject();
        EXPECT_EQ(runPart["outage_count"].toInt(), 1) << url;
        // The server is away for at least 1.5 s; the 0.1 s below that allows for a loss noticed a
        // little late.
        EXPECT_GE(runPart["outages"].toArray().first()["seconds"].toDouble(), 1.4) << url;
        EXPECT_EQ(run.report["settings"]["port"].toString().toStdString(), url);
        EXPECT_NE(run.outcome.err.find("port " + url + " gone at "), std::string::npos) << run.outcome.err;
        EXPECT_NE(run.outcome.err.find("port " + url + " back at "), std::string::npos) << run.outcome.err;
        const std::optional<test::PcapngFile> capture = test::ReadPcapng(bus.File("network.pcapng"));
        ASSERT_TRUE(capture.has_value()) << url;
        // Exactly one interface: reopening the port must not add a second one to the capture.
        EXPECT_EQ(capture->interfaceNames, std::vector<std::string>{url});
        EXPECT_FALSE(capture->packets.empty()) << url;
        // The outage must not count as a failed operation, and each operation listed must have
        // succeeded at least once.
        for (const QJsonValue& row : run.report["totals"].toArray()) {
            EXPECT_EQ(row["failures"].toInt(), 0) << url << " " << row["operation"].toString().toStdString();
            EXPECT_GT(row["successes"].toInt(), 0) << url << " " << row["operation"].toString().toStdString();
        }
    }
}

TEST(RunnerOverTheNetwork, ATlsPortReconnectsThroughTlsAfterAnOutage) {
    // Declared first, so destroyed last: the server and the run both use its files.
    const Certificates certs;
    ASSERT_TRUE(certs.Ok()) << certs.Log();
    SimulatedBus bus(FeedingBus({0, 1}, 31));
    Ser2net ser2net(bus.Simulator().SlavePath(), certs.Server("server"));
    ASSERT_TRUE(ser2net.Start()) << ser2net.Log();
    const std::string url =
        "rfc2217+tls://127.0.0.1:" + std::to_string(ser2net.Rfc2217Port()) + "?ca=" + certs.File("ca.pem");
    const RunResult run = RunWithOutage(bus, ser2net, url, {"--duration", "6", "--addresses", "0,1"},
                                        std::chrono::milliseconds(1500), true);
    ASSERT_EQ(run.outcome.exitCode, runner::kExitAllMet) << url << "\n" << run.outcome.err;
    EXPECT_EQ(run.report["run"].toObject()["outage_count"].toInt(), 1) << url;
    EXPECT_NE(run.outcome.err.find("port " + url + " back at "), std::string::npos) << run.outcome.err;
    for (const QJsonValue& row : run.report["totals"].toArray()) {
        EXPECT_EQ(row["failures"].toInt(), 0) << row["operation"].toString().toStdString();
        EXPECT_GT(row["successes"].toInt(), 0) << row["operation"].toString().toStdString();
    }
}

TEST(RunnerOverTheNetwork, Ser2netThatStaysAwayEndsTheRunWithExitCode3) {
    SimulatedBus bus(FeedingBus({4}, 32));
    Ser2net ser2net(bus.Simulator().SlavePath());
    ASSERT_TRUE(ser2net.Start()) << ser2net.Log();
    // The 60 s duration is far beyond the 1.5 s reconnect timeout, so giving up on the port is
    // what ends the run, about 3 s in. With no restart, the zero wait leads straight to waiting
    // for the program.
    const RunResult run = RunWithOutage(bus, ser2net, ser2net.Rfc2217Url(),
                                        {"--duration", "60", "--addresses", "4", "--reconnect-timeout", "1.5"},
                                        std::chrono::milliseconds(0), false);
    EXPECT_EQ(run.outcome.exitCode, runner::kExitPortLost) << run.outcome.err;
    EXPECT_EQ(run.report["run"]["stopped_by"].toString(), "port_lost");
    // An outage that never ended is still listed in the report.
    EXPECT_EQ(run.report["run"]["outages"].toArray().size(), 1);
}

}  // namespace
}  // namespace tarkel::network_test
