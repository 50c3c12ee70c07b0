// Network ports: bus efficiency through ser2net on loopback, plain and over
// TLS, against the same bus over its pseudo-terminal, in one run, and the
// connect probe behind a 40 ms round trip. The simulator paces its answers as
// a real line at the chosen rate would, so the wire time is the limit either
// way.
//
//   network_bench
//
// Figures:
//  - status transactions per second on one handle at 9600 and 115200 baud,
//    over the pseudo-terminal, through ser2net with RFC 2217 and with raw
//    TCP, plain and over TLS (a second ser2net in front of the same
//    pseudo-terminal, with a server certificate for 127.0.0.1 from a CA the
//    benchmark makes with the openssl tool, in a temporary folder it
//    removes); each network figure as a share of the direct one;
//  - the connect probe (open, Tarkel_Reset at 0..15, one device present, 9600
//    baud) over the pseudo-terminal and through ser2net behind a relay that
//    adds a 40 ms round trip (RFC 2217, which measures it at open): the
//    probe's growth per address against that round trip.
// ser2net runs with the YAML of the tests (chardelay off, Nagle on, as
// `tcp,HOST,PORT` accepters have it). The library's trace log stays off and
// TARKEL_TURNAROUND_MS is cleared, so the figures are those of the library's
// defaults.
#include <stdlib.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench_bus.h"
#include "bench_report.h"
#include "network_support.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "tarkel_dll.h"
#include "test_certificates.h"

namespace {

using namespace tarkel::bench;
using tarkel::network_test::Certificates;
using tarkel::network_test::DelayRelay;
using tarkel::network_test::Ser2net;
using Clock = std::chrono::steady_clock;
namespace proto = tarkel::proto;

constexpr double kNetworkShareTarget = 0.95;  // of the direct figure, at 9600 baud
constexpr int kProbeRuns = 3;
constexpr int kWarmUp = 5;
constexpr std::chrono::milliseconds kOneWay{20};
// What a probe's address may cost beyond the round trip: the wake-up after a
// timed-out wait comes a little late on a shared machine, and the one
// device's answer crosses ser2net too.
constexpr double kSchedulingSeconds = 1e-3;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// ser2net releases the line of a connection that ended a moment after it
// ended, and drops a new connection to the same line meanwhile (its other
// accepter): a handle whose first call finds the port gone is opened again.
TARKEL_HANDLE OpenWhenFree(const std::string& port, int baud) {
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(3);
    for (;;) {
        TARKEL_HANDLE handle = OpenOrFail(port, baud);
        StatusBlock block{};
        if (Tarkel_QueryState(handle, 0, &block, nullptr) != TARKEL_ERR_PORT_GONE) return handle;
        Tarkel_CommClose(handle);
        if (Clock::now() > giveUp) Fail(port + " stays gone after opening");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// ser2net started in front of `device` (with `ssl`, serving TLS), stopped
// and its folder removed also when Fail() ends the program, which skips the
// destructors of locals.
class StartedSer2net {
public:
    explicit StartedSer2net(const std::string& device, const std::string& ssl = {})
        : server_(std::make_unique<Ser2net>(device, ssl)) {
        if (!server_->Start())
            Fail("ser2net" + std::string(ssl.empty() ? "" : " with TLS") + " did not start: " + server_->Log());
    }
    const Ser2net* operator->() const { return server_.get(); }

private:
    std::unique_ptr<Ser2net> server_;
    FailCleanup cleanup_{[this] { server_.reset(); }};
};

struct StatusRun {
    int done = 0;
    int failures = 0;  // late answers on a loaded machine; counted, and shown
    double seconds = 0;
    std::vector<double> each;  // seconds per transaction
};

// Status transactions on `port` for `seconds`, added to `run`.
void QueryStatusFor(const std::string& port, int baud, double seconds, StatusRun& run) {
    TARKEL_HANDLE handle = OpenWhenFree(port, baud);
    StatusBlock block{};
    for (int i = 0; i < kWarmUp; ++i) Tarkel_QueryState(handle, 0, &block, nullptr);
    const Clock::time_point start = Clock::now();
    while (SecondsSince(start) < seconds) {
        const Clock::time_point before = Clock::now();
        run.failures += Tarkel_QueryState(handle, 0, &block, nullptr) != TARKEL_OK;
        run.each.push_back(SecondsSince(before));
        ++run.done;
    }
    run.seconds += SecondsSince(start);
    Tarkel_CommClose(handle);
}

double Rate(const StatusRun& run, const char* what, int baud) {
    Detail("status, %s at %d baud: %d in %.2f s (%d failed); median %.3f ms, 99%% %.3f ms, max %.3f ms", what, baud,
           run.done, run.seconds, run.failures, Median(run.each) * 1e3, Percentile(run.each, 0.99) * 1e3,
           Maximum(run.each) * 1e3);
    return (run.done - run.failures) / run.seconds;  // answered transactions only
}

// The ways to the bus take turns in short rounds, so that a change of the
// shared machine's load falls on all of them alike. The TLS ways go through a
// ser2net of their own (its accepters serve TLS or not, all of them alike).
void ReportEfficiency(int baud, double seconds, const Certificates& certs) {
    constexpr int kRounds = 5;
    BenchBus bus({.devices = {0}, .baud = baud, .emulateWireTime = true});
    const StartedSer2net plain(bus.Simulator().SlavePath());
    const StartedSer2net tls(bus.Simulator().SlavePath(), certs.Server("server"));
    const std::string ca = "?ca=" + certs.File("ca.pem");
    struct Way {
        const char* kind;  // after "through ser2net, "; null for the pseudo-terminal
        std::string port;
        StatusRun run;
    };
    std::vector<Way> ways = {
        {nullptr, bus.PortName(), {}},
        {"RFC 2217", plain->Rfc2217Url(), {}},
        {"raw TCP", plain->TcpUrl(), {}},
        {"RFC 2217 over TLS", "rfc2217+tls://127.0.0.1:" + std::to_string(tls->Rfc2217Port()) + ca, {}},
        {"raw TCP over TLS", "tcp+tls://127.0.0.1:" + std::to_string(tls->TcpPort()) + ca, {}},
    };
    for (int round = 0; round < kRounds; ++round) {
        for (Way& way : ways) QueryStatusFor(way.port, baud, seconds / kRounds, way.run);
    }
    const double wire = WireSeconds(StatusTransactionBytes(), baud);
    const double direct = Rate(ways.front().run, "over the pseudo-terminal", baud);
    const std::string rate = std::to_string(baud) + " baud";
    PrintRow("bus efficiency, status at " + rate + " over the pseudo-terminal (" + Number(direct, 1) + " of " +
                 Number(1.0 / wire, 1) + "/s)",
             direct * wire, 3, "of wire limit", "-", Met::NoTarget);
    const bool slow = baud <= 9600;
    for (const Way& way : ways) {
        if (way.kind == nullptr) continue;
        const std::string through = "through ser2net, " + std::string(way.kind);
        const double figure = Rate(way.run, through.c_str(), baud);
        PrintRow("bus efficiency " + through + ", " + rate + " (" + Number(figure, 1) + "/s)", figure / direct, 3,
                 "of direct", slow ? ">= " + Number(kNetworkShareTarget, 2) : "-",
                 slow ? MetIf(figure / direct >= kNetworkShareTarget) : Met::NoTarget);
    }
}

struct Probe {
    double open = 0;    // seconds the open took
    double resets = 0;  // seconds the sixteen resets took
    int answered = 0;
};

Probe ProbeSixteen(const std::string& port, int baud) {
    Probe probe;
    const Clock::time_point start = Clock::now();
    TARKEL_HANDLE handle = OpenOrFail(port, baud);
    probe.open = SecondsSince(start);
    const Clock::time_point resets = Clock::now();
    for (int address = 0; address < 16; ++address) {
        char version[TARKEL_VERSION_SIZE] = {};
        unsigned char reply[TARKEL_REPLY_SIZE];
        probe.answered += Tarkel_Reset(handle, address, version, reply) == TARKEL_OK;
    }
    probe.resets = SecondsSince(resets);
    Tarkel_CommClose(handle);
    return probe;
}

// Medians of the open and of the resets.
Probe MedianProbe(const std::string& port, int baud, const char* what) {
    std::vector<double> opens, resets;
    for (int run = 0; run < kProbeRuns; ++run) {
        const Probe probe = ProbeSixteen(port, baud);
        if (probe.answered != 1) {
            Fail(std::string(what) + ": the probe found " + std::to_string(probe.answered) + " devices, not 1");
        }
        Detail("probe, %s: open %.1f ms, 16 resets %.1f ms", what, probe.open * 1e3, probe.resets * 1e3);
        opens.push_back(probe.open);
        resets.push_back(probe.resets);
    }
    return {Median(opens), Median(resets), 1};
}

// The round trip the library measured at its latest open of a network port,
// from its trace log in `folder`; 0 when none is found.
double MeasuredRoundTrip(const std::filesystem::path& folder) {
    double ms = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            const std::size_t at = line.find("round trip ");
            if (at != std::string::npos && line.find("(measured)") != std::string::npos)
                ms = std::atof(line.c_str() + at + 11);
        }
    }
    return ms / 1e3;
}

void ReportProbeBehindRoundTrip() {
    constexpr int baud = 9600;
    BenchBus bus({.devices = {0}, .baud = baud, .emulateWireTime = true});
    const StartedSer2net ser2net(bus.Simulator().SlavePath());
    DelayRelay relay(ser2net->Rfc2217Port(), kOneWay);
    const Probe direct = MedianProbe(bus.PortName(), baud, "over the pseudo-terminal");
    // The trace log, for the round trip the library measured.
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("tarkel_network_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(log);
    Tarkel_setlog(1, log.c_str());
    const Probe remote =
        MedianProbe("rfc2217://127.0.0.1:" + std::to_string(relay.Port()), baud, "through ser2net, 40 ms round trip");
    Tarkel_setlog(0, nullptr);
    const double roundTrip = MeasuredRoundTrip(log);
    std::filesystem::remove_all(log);
    if (roundTrip <= 0) Fail("no measured round trip in the trace log");
    const double perAddress = (remote.resets - direct.resets) / 16;
    const std::string runs = " (median of " + std::to_string(kProbeRuns) + ")";
    PrintRow("connect probe, 1 of 16 present, 9600 baud, over the pseudo-terminal: open and 16 resets" + runs,
             (direct.open + direct.resets) * 1e3, 1, "ms", "-", Met::NoTarget);
    PrintRow("connect probe, the same through ser2net (RFC 2217) behind a 40 ms round trip" + runs,
             (remote.open + remote.resets) * 1e3, 1, "ms", "-", Met::NoTarget);
    PrintRow("  of it the open: connect, negotiation, settings, round-trip measurement", remote.open * 1e3, 1, "ms",
             "-", Met::NoTarget);
    PrintRow("  the 16 resets' growth per address against the pseudo-terminal", perAddress * 1e3, 1, "ms",
             "<= the round trip measured at open (" + Number(roundTrip * 1e3, 1) + " ms) + 1 ms",
             MetIf(perAddress <= roundTrip + kSchedulingSeconds));
}

}  // namespace

int main() {
    ::unsetenv("TARKEL_TURNAROUND_MS");
    // The certificates of the TLS ways; Fail() skips their destructor.
    const Certificates certs;
    const FailCleanup removeCertificates([&certs] {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(certs.File("ca.pem")).parent_path(), ignored);
    });
    if (!certs.Ok()) Fail("openssl did not make the certificates: " + certs.Log());
    ReportEfficiency(9600, 5.0, certs);
    ReportEfficiency(115200, 3.0, certs);
    ReportProbeBehindRoundTrip();
    return 0;
}
