// What the bus monitor costs at full bus rate: sixteen simulated devices at
// 115200 baud (the simulator paces every answer as the wire would), one
// thread asking each of them for its status in turn as fast as the bus
// allows, the monitor window shown (offscreen) with its ring already full,
// so every refresh also drops the oldest rows.
//
//   QT_QPA_PLATFORM=offscreen bus_monitor_bench [seconds per run] [pairs]
//
// Figures:
//  - the share of the user-interface thread's time spent on the monitor
//    (its processor time over the run's wall time: the thread does nothing
//    else here), target under 10 %;
//  - bus efficiency (transactions per second over the wire-time limit) with
//    and without the monitor, and the change, target within 2 %.
// The machine's load moves the bus rate of a run by more than the monitor
// could, so runs come in pairs, one without and one with the monitor, back
// to back in one program (the order turns every pair, so a drift of the
// load over a pair cancels out over two), at least ten pairs. The change is
// the median of the pairs' ratios (with over without, minus one), given
// with the spread of those ratios (quartiles, lowest and highest). When the
// middle half of the ratios spreads wider than the target's window (4 %),
// the median cannot decide it: the change is "inconclusive", whatever its
// value. The library's trace log stays off.
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "bench_bus.h"
#include "bench_report.h"
#include "bus_facts.h"
#include "bus_monitor_window.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "tarkel_dll.h"

namespace {

using namespace tarkel::bench;
namespace proto = tarkel::proto;

constexpr int kBaud = 115200;
constexpr int kDefaultPairs = 12;
constexpr int kFewestPairs = 10;
constexpr double kUiShareTarget = 0.10;
constexpr double kEfficiencyChangeTarget = 0.02;

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Run {
    double rate = 0;      // transactions per second
    double uiShare = 0;   // user-interface thread's processor time over wall time
    double busCpuUs = 0;  // the calling thread's processor time per transaction, microseconds
    int failures = 0;
};

// Status queries to addresses 0..15 in turn from a worker thread while the
// user-interface thread serves its events for `seconds`.
Run Measure(TARKEL_HANDLE handle, double seconds) {
    std::atomic<bool> stop{false};
    std::atomic<long> transactions{0};
    std::atomic<int> failures{0};
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = ThreadCpuSeconds();
    double workerCpu = 0;
    std::thread worker([&] {
        const double cpuStart = ThreadCpuSeconds();
        StatusBlock block{};
        while (!stop.load()) {
            for (int address = 0; address < tarkel::bus::kAddressCount; ++address) {
                if (Tarkel_QueryState(handle, address, &block, nullptr) != TARKEL_OK) failures.fetch_add(1);
                transactions.fetch_add(1);
            }
        }
        workerCpu = ThreadCpuSeconds() - cpuStart;
    });
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    stop = true;
    worker.join();
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
    const double count = static_cast<double>(transactions.load());
    return {count / elapsed, cpu / elapsed, workerCpu / count * 1e6, failures.load()};
}

// A full ring of plausible calls, so that the measured refreshes drop rows too.
std::vector<tarkel::capture::TracedCall> FullRing(std::size_t count) {
    std::vector<tarkel::capture::TracedCall> calls(count);
    for (std::size_t i = 0; i < count; ++i) {
        tarkel::capture::TracedCall& call = calls[i];
        call.address = static_cast<int>(i % 16);
        call.command = proto::ToByte(proto::Command::QueryState);
        call.sequence = static_cast<int>(i % 256);
        call.port = "COM7";
        call.bytes = proto::EncodeFrame(proto::kRequestStart, {static_cast<std::uint8_t>(call.address), 0, 0x11, {}});
        const auto answer = proto::EncodeFrame(
            proto::kAnswerStart, {static_cast<std::uint8_t>(call.address), 0, 0x11, {0, 1, '1', '0', '0', '0', 5}});
        call.requestLength = static_cast<std::uint32_t>(call.bytes.size());
        call.bytes.insert(call.bytes.end(), answer.begin(), answer.end());
        call.answerLength = static_cast<std::uint32_t>(answer.size());
        call.durationMicros = 2000;
    }
    return calls;
}

// Met when the median change lies within the target, unless the middle half
// of the pairs spreads wider than the target's window: then the median of
// such runs says nothing either way.
Met ChangeVerdict(double change, double interquartileRange) {
    if (interquartileRange > 2 * kEfficiencyChangeTarget) return Met::Inconclusive;
    return MetIf(change >= -kEfficiencyChangeTarget && change <= kEfficiencyChangeTarget);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::stod(argv[1]) : 2.0;
    const int pairs = std::max(kFewestPairs, argc > 2 ? std::stoi(argv[2]) : kDefaultPairs);
    const std::vector<std::uint8_t> devices = AllAddresses();
    BenchBus bus({.devices = devices, .baud = kBaud, .emulateWireTime = true});
    TARKEL_HANDLE handle = Tarkel_CommOpenWithBaud(bus.PortName().c_str(), kBaud);
    if (handle == nullptr) Fail("cannot open " + bus.PortName());

    tarkel::monitor::BusMonitorWindow monitor;
    monitor.Model().Append(FullRing(monitor.Model().Capacity()));
    Measure(handle, 0.5);  // warm up

    std::vector<double> without, with, uiShares, ratios, busCpuOff, busCpuOn;
    for (int pair = 0; pair < pairs; ++pair) {
        auto measure = [&](bool open) {
            if (open) {
                monitor.show();
            } else {
                monitor.hide();
            }
            return Measure(handle, seconds);
        };
        Run off, on;
        if (pair % 2 == 0) {
            off = measure(false);
            on = measure(true);
        } else {
            on = measure(true);
            off = measure(false);
        }
        if (off.failures + on.failures > 0) Fail(std::to_string(off.failures + on.failures) + " status queries failed");
        without.push_back(off.rate);
        with.push_back(on.rate);
        uiShares.push_back(on.uiShare);
        ratios.push_back(on.rate / off.rate);
        busCpuOff.push_back(off.busCpuUs);
        busCpuOn.push_back(on.busCpuUs);
        Detail(
            "pair %d: without the monitor %.1f/s (user-interface thread %.2f %% busy), with it %.1f/s (%.2f %% busy, "
            "%d rows): %+.2f %%",
            pair + 1, off.rate, off.uiShare * 100, on.rate, on.uiShare * 100, monitor.Model().rowCount(),
            (on.rate / off.rate - 1.0) * 100);
    }
    monitor.hide();
    Tarkel_CommClose(handle);

    const double limit = 1.0 / WireSeconds(StatusTransactionBytes(), kBaud);
    const double efficiencyWithout = Median(without) / limit;
    const double efficiencyWith = Median(with) / limit;
    const double change = Median(ratios) - 1.0;
    std::sort(ratios.begin(), ratios.end());
    // Quartiles by nearest rank over the sorted ratios.
    auto quartile = [&ratios](double q) {
        const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(ratios.size())));
        return ratios[std::max<std::size_t>(rank, 1) - 1] - 1.0;
    };
    const double uiShare = Median(uiShares);
    Detail("wire-time limit %.1f status transactions/s; ring of %zu rows, refresh every %d ms", limit,
           monitor.Model().Capacity(), tarkel::monitor::BusMonitorWindow::kRefreshMilliseconds);
    PrintRow("bus monitor: user-interface thread busy, 16 devices at 115200 baud, ring full (median of " +
                 std::to_string(pairs) + ")",
             uiShare * 100, 2, "%", "< " + Number(kUiShareTarget * 100, 0) + " %", MetIf(uiShare < kUiShareTarget));
    PrintRow("bus efficiency, 16 devices at 115200 baud, monitor closed (" + Number(Median(without), 1) + " of " +
                 Number(limit, 1) + "/s)",
             efficiencyWithout, 3, "of wire limit", "-", Met::NoTarget);
    PrintRow("bus efficiency, 16 devices at 115200 baud, monitor open (" + Number(Median(with), 1) + " of " +
                 Number(limit, 1) + "/s)",
             efficiencyWith, 3, "of wire limit", "-", Met::NoTarget);
    // What the monitor adds to the thread that makes the calls (the record,
    // its copy into the queue): its processor time, which the machine's load
    // hardly moves, as a share of a transaction at the wire-time limit.
    const double busCpuAdded = Median(busCpuOn) - Median(busCpuOff);
    PrintRow("calling thread's processor time per status transaction, monitor closed", Median(busCpuOff), 1, "us", "-",
             Met::NoTarget);
    PrintRow("calling thread's processor time per status transaction, monitor open", Median(busCpuOn), 1, "us", "-",
             Met::NoTarget);
    PrintRow("what the monitor adds to the calling thread, of a transaction's wire time",
             busCpuAdded * 1e-6 * limit * 100, 2, "%", "-", Met::NoTarget);
    PrintRow("bus efficiency change with the monitor open (median of " + std::to_string(pairs) +
                 " paired runs; quartiles " + Number(quartile(0.25) * 100, 2) + " to " +
                 Number(quartile(0.75) * 100, 2) + " %, all " + Number((ratios.front() - 1.0) * 100, 2) + " to " +
                 Number((ratios.back() - 1.0) * 100, 2) + " %)",
             change * 100, 2, "%", "within +-" + Number(kEfficiencyChangeTarget * 100, 0) + " %",
             ChangeVerdict(change, quartile(0.75) - quartile(0.25)));
    return 0;
}
