// Bus efficiency and the connect probe: the real device library against the
// bus simulator, which paces its answers as a real line at the chosen baud
// rate would (the request's wire time before the answer starts, one byte time
// per answer byte).
//
//   bus_bench
//
// Figures:
//  - status transactions per second on one handle at 9600 and 115200 baud,
//    as a share of the wire-time limit 1 / (request + answer wire time);
//  - the connect probe (open the port, Tarkel_Reset at 0..15, as Connect
//    does) with one device present at 9600 baud and with all sixteen at
//    115200, the latter against the wire time of its sixteen transactions.
// The library's trace log stays off and TARKEL_TURNAROUND_MS is cleared, so
// the figures are those of the library's defaults.
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench_bus.h"
#include "bench_report.h"
#include "bus_facts.h"
#include "process_stats.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "tarkel_dll.h"

namespace {

using namespace tarkel::bench;
using Clock = std::chrono::steady_clock;
namespace proto = tarkel::proto;

constexpr double kEfficiencyTarget = 0.9;
constexpr double kProbeOneDeviceTargetSeconds = 1.0;
constexpr double kProbeAllDevicesTargetRatio = 1.2;
constexpr int kProbeRuns = 5;
constexpr int kWarmUpTransactions = 5;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// ---- bus efficiency ---------------------------------------------------------

struct StatusRun {
    std::vector<double> each;  // seconds per transaction
    double seconds = 0;
    double waitedForCpu = 0;  // by the host's and the simulator's threads, during the run
    int failures = 0;
};

StatusRun QueryStatusFor(TARKEL_HANDLE handle, double seconds) {
    StatusBlock block{};
    for (int i = 0; i < kWarmUpTransactions; ++i) Tarkel_QueryState(handle, 0, &block, nullptr);
    StatusRun run;
    const double waitedBefore = RunQueueWaitSeconds();
    const Clock::time_point start = Clock::now();
    while (SecondsSince(start) < seconds) {
        const Clock::time_point before = Clock::now();
        if (Tarkel_QueryState(handle, 0, &block, nullptr) != TARKEL_OK) ++run.failures;
        run.each.push_back(SecondsSince(before));
    }
    run.seconds = SecondsSince(start);
    run.waitedForCpu = RunQueueWaitSeconds() - waitedBefore;
    return run;
}

StatusRun MeasureStatusRate(int baud, bool emulateWireTime, double seconds) {
    BenchBus bus({.devices = {0}, .baud = baud, .emulateWireTime = emulateWireTime});
    TARKEL_HANDLE handle = OpenOrFail(bus.PortName(), baud);
    StatusRun run = QueryStatusFor(handle, seconds);
    Tarkel_CommClose(handle);
    return run;
}

// Where the time beyond the wire goes: a steady cost on every transaction, or
// a few that wait far longer (the host or the simulator not being scheduled).
void ReportSlowTransactions(const StatusRun& run, double wire) {
    const double slow = wire + 1e-3;
    const double median = Median(run.each);
    int count = 0;
    double beyondMedian = 0;
    for (double each : run.each) {
        if (each <= slow) continue;
        ++count;
        beyondMedian += each - median;
    }
    Detail(
        "  %d of %zu transactions took over 1 ms more than the wire time; together %.1f ms beyond the median "
        "(%.1f%% of the run); the host and simulator threads waited %.1f ms for a processor",
        count, run.each.size(), beyondMedian * 1e3, 100.0 * beyondMedian / run.seconds, run.waitedForCpu * 1e3);
}

void ReportEfficiency(int baud, double seconds) {
    const double wire = WireSeconds(StatusTransactionBytes(), baud);
    const StatusRun run = MeasureStatusRate(baud, true, seconds);
    if (run.failures > 0) Fail(std::to_string(run.failures) + " status queries failed at " + std::to_string(baud));
    const double rate = static_cast<double>(run.each.size()) / run.seconds;
    const double ratio = rate * wire;
    Detail("status at %d baud: %zu transactions in %.2f s = %.1f/s; wire-time limit %.1f/s (%.3f ms each)", baud,
           run.each.size(), run.seconds, rate, 1.0 / wire, wire * 1e3);
    Detail(
        "  per transaction ms: min %.3f, median %.3f, 99%% %.3f, max %.3f; median beyond wire time %.3f ms "
        "(the median transaction alone would give %.3f of the wire limit)",
        Minimum(run.each) * 1e3, Median(run.each) * 1e3, Percentile(run.each, 0.99) * 1e3, Maximum(run.each) * 1e3,
        (Median(run.each) - wire) * 1e3, wire / Median(run.each));
    ReportSlowTransactions(run, wire);
    PrintRow("bus efficiency, status at " + std::to_string(baud) + " baud (" + Number(rate, 1) + " of " +
                 Number(1.0 / wire, 1) + "/s)",
             ratio, 3, "of wire limit", ">= " + Number(kEfficiencyTarget, 1), MetIf(ratio >= kEfficiencyTarget));
}

// What a transaction costs with no wire to wait for: the host's and the
// simulator's own share, which the wire time cannot hide.
void ReportSoftwareFloor(int baud) {
    const StatusRun run = MeasureStatusRate(baud, false, 1.0);
    Detail("status without wire-time emulation (simulator answers at once): median %.3f ms, 99%% %.3f ms, %zu runs",
           Median(run.each) * 1e3, Percentile(run.each, 0.99) * 1e3, run.each.size());
}

// ---- connect probe ----------------------------------------------------------

struct Probe {
    double seconds = 0;
    int answered = 0;
    double wireSeconds = 0;   // of the transactions that were answered
    double waitedForCpu = 0;  // by the host's and the simulator's threads
};

// Open and reset every address in turn, as the console's Connect does.
Probe ProbeSixteen(const std::string& port, int baud) {
    const std::size_t resetRequest = proto::FrameSize(0);
    Probe probe;
    const double waitedBefore = RunQueueWaitSeconds();
    const Clock::time_point start = Clock::now();
    TARKEL_HANDLE handle = OpenOrFail(port, baud);
    for (int address = 0; address < tarkel::bus::kAddressCount; ++address) {
        char version[TARKEL_VERSION_SIZE] = {};
        unsigned char reply[TARKEL_REPLY_SIZE];
        if (Tarkel_Reset(handle, address, version, reply) != TARKEL_OK) continue;
        ++probe.answered;
        probe.wireSeconds += WireSeconds(resetRequest + proto::FrameSize(1 + std::strlen(version)), baud);
    }
    probe.seconds = SecondsSince(start);
    probe.waitedForCpu = RunQueueWaitSeconds() - waitedBefore;
    Tarkel_CommClose(handle);
    return probe;
}

std::vector<Probe> ProbeRuns(const BusSetup& setup) {
    BenchBus bus(setup);
    std::vector<Probe> runs;
    for (int run = 0; run < kProbeRuns; ++run) runs.push_back(ProbeSixteen(bus.PortName(), setup.baud));
    return runs;
}

std::vector<double> Seconds(const std::vector<Probe>& runs) {
    std::vector<double> seconds;
    for (const Probe& probe : runs) seconds.push_back(probe.seconds);
    return seconds;
}

void DetailRuns(const char* what, const std::vector<Probe>& runs) {
    for (const Probe& probe : runs) {
        Detail("probe, %s: %.2f ms (wire time %.2f ms); the threads waited %.2f ms for a processor", what,
               probe.seconds * 1e3, probe.wireSeconds * 1e3, probe.waitedForCpu * 1e3);
    }
}

void ReportProbeOneDevice() {
    const BusSetup setup{.devices = {0}, .baud = 9600};
    const std::vector<Probe> runs = ProbeRuns(setup);
    for (const Probe& probe : runs) {
        if (probe.answered != 1) Fail("probe found " + std::to_string(probe.answered) + " devices, not 1");
    }
    DetailRuns("one device at 9600", runs);
    const double median = Median(Seconds(runs));
    PrintRow("connect probe, 1 of 16 present, 9600 baud (median of " + std::to_string(kProbeRuns) + ")", median * 1e3,
             1, "ms", "< " + Number(kProbeOneDeviceTargetSeconds * 1e3, 0) + " ms",
             MetIf(median < kProbeOneDeviceTargetSeconds));
}

void ReportProbeAllDevices() {
    const BusSetup setup{.devices = AllAddresses(), .baud = 115200};
    const std::vector<Probe> runs = ProbeRuns(setup);
    for (const Probe& probe : runs) {
        if (probe.answered != 16) Fail("probe found " + std::to_string(probe.answered) + " devices, not 16");
    }
    DetailRuns("sixteen devices at 115200", runs);
    const double wire = runs.front().wireSeconds;
    const double median = Median(Seconds(runs));
    const double ratio = median / wire;
    PrintRow("connect probe, 16 of 16 present, 115200 baud (median " + Number(median * 1e3, 1) + " ms; wire " +
                 Number(wire * 1e3, 1) + " ms)",
             ratio, 3, "x wire limit", "<= " + Number(kProbeAllDevicesTargetRatio, 1),
             MetIf(ratio <= kProbeAllDevicesTargetRatio));
}

}  // namespace

int main() {
    // The library's default turnaround budget is what the probe figure is about.
    ::unsetenv("TARKEL_TURNAROUND_MS");
    ReportEfficiency(9600, 5.0);
    ReportEfficiency(115200, 3.0);
    ReportSoftwareFloor(115200);
    ReportProbeOneDevice();
    ReportProbeAllDevices();
    return 0;
}
