// Does the Statistics window slow the cycle test? The console's own cycle
// test (the engine with the console's host, its pauses taken out, every call
// observed as always) runs against the bus simulator at 115200 baud with
// sixteen devices that get a new card as soon as the last one has left, and
// its passes are timed while the window is closed and while it is open and
// redrawing, in turns of a few seconds, so that load on the machine falls on
// both alike. The worker waits for the user-interface thread at every control
// operation, so a window that kept that thread busy would show here.
//
//   QT_QPA_PLATFORM=offscreen statistics_window_bench
//
// Figures only; nothing is asserted.
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_bus.h"
#include "bench_console.h"
#include "bench_report.h"
#include "control_ids.h"
#include "cycle_engine.h"
#include "cycle_observations.h"
#include "dialog_cycle_host.h"
#include "globals.h"
#include "statistics_window.h"

namespace {

using namespace tarkel::bench;
namespace cycle = tarkel::cycle;
namespace console = tarkel::console;
namespace ids = tarkel::ids;
using Clock = std::chrono::steady_clock;

constexpr int kBaud = 115200;
constexpr int kTurns = 10;  // closed, open, closed, ...
constexpr std::chrono::milliseconds kTurnLength{4000};

// Pass times by the state of the window when the pass ended; the first pass
// of every turn straddles the change and is left out.
class PassClock {
public:
    void TurnBegins(bool windowOpen) {
        std::lock_guard lock(mutex_);
        open_ = windowOpen;
        skipNext_ = true;
    }

    void PassEnded() {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mutex_);
        if (last_ != Clock::time_point{} && !skipNext_)
            (open_ ? open_times_ : closed_times_)
                .push_back(std::chrono::duration<double, std::milli>(now - last_).count());
        skipNext_ = false;
        last_ = now;
    }

    std::vector<double> Times(bool windowOpen) {
        std::lock_guard lock(mutex_);
        return windowOpen ? open_times_ : closed_times_;
    }

private:
    std::mutex mutex_;
    bool open_ = false;
    bool skipNext_ = true;
    Clock::time_point last_{};
    std::vector<double> closed_times_, open_times_;
};

// The console's host without its pauses; calls and passes go to the
// console's observations as in the console.
class TimedConsoleHost : public console::DialogCycleHost {
public:
    TimedConsoleHost(Ctarkel_demoDlg& dialog, cycle::InterruptiblePause& pause, PassClock& clock)
        : DialogCycleHost(dialog, pause), clock_(clock) {}
    void Sleep(int) override {}
    void PassFinished() override {
        DialogCycleHost::PassFinished();
        clock_.PassEnded();
    }

private:
    PassClock& clock_;
};

// CPU time of the calling thread so far, in milliseconds.
double ThreadCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void Report(const char* state, const std::vector<double>& times) {
    if (times.empty()) Fail(std::string("no complete pass with the window ") + state);
    Detail("window %s: %zu passes, median %.2f ms, 90%% %.2f ms, fastest %.2f ms, slowest %.2f ms", state, times.size(),
           Median(times), Percentile(times, 0.9), Minimum(times), Maximum(times));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::uint8_t> all = AllAddresses();
    // First: it sets the environment Qt reads.
    BenchBus bus({.devices = all, .baud = kBaud, .autoFeed = true, .feedDelay = std::chrono::milliseconds(1)});
    QApplication app(argc, argv);

    BenchConsole console;
    Ctarkel_demoDlg& dialog = console.Dialog();
    ConnectConsole(dialog, bus.PortName(), kBaud);
    if (TickedAddressCount(dialog) != 16) Fail("Connect did not tick all sixteen addresses");
    for (int row = 0; row < ids::kCycleRowCount; ++row) dialog.CheckDlgButton(ids::CycleOption(row), true);

    tarkel::ui::StatisticsWindow& window = tarkel::ui::ShowStatisticsWindow(dialog);
    window.hide();
    PassClock clock;
    std::atomic<int> running{1};
    TestCounters counters;
    unsigned char reply[TARKEL_REPLY_SIZE] = {};
    cycle::InterruptiblePause pause;
    TimedConsoleHost host(dialog, pause, clock);
    console::ConsoleObservations().BeginTest();

    QEventLoop loop;
    int turn = 0;
    // The user-interface thread's CPU time in each state, per second.
    double cpuAtTurn = ThreadCpuMs();
    double cpu[2] = {0, 0};
    const int redrawsBefore = window.Redraws();
    QTimer turns;
    turns.setInterval(kTurnLength);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const double now = ThreadCpuMs();
        cpu[turn % 2] += now - cpuAtTurn;
        cpuAtTurn = now;
        if (++turn == kTurns) {
            running.store(0);
            turns.stop();
            return;
        }
        const bool open = turn % 2 == 1;
        open ? window.show() : window.hide();
        clock.TurnBegins(open);
    });
    std::thread worker([&] {
        cycle::RunCycleTest(host, {running, counters, g_hPort, reply});
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    clock.TurnBegins(false);
    turns.start();
    loop.exec();
    worker.join();

    const std::vector<double> closed = clock.Times(false), open = clock.Times(true);
    Report("closed", closed);
    Report("open", open);
    console::CycleObservations::View view;
    console::ConsoleObservations().Update(view);
    std::size_t calls = 0;
    for (const auto& samples : view.samples) calls += samples.size();
    Detail("the window redrew %d times while open (%lld s); %zu calls observed in the run",
           window.Redraws() - redrawsBefore, static_cast<long long>(kTurnLength.count() / 1000 * (kTurns / 2)), calls);
    const double turnSeconds = static_cast<double>(kTurnLength.count()) / 1000.0 * (kTurns / 2);
    Detail("user-interface thread's CPU time: %.1f ms a second with the window closed, %.1f ms with it open",
           cpu[0] / turnSeconds, cpu[1] / turnSeconds);
    const double change = (Median(open) / Median(closed) - 1.0) * 100.0;
    PrintRow("cycle-test pass with the Statistics window closed (median; 16 devices, 115200 baud, no pauses)",
             Median(closed), 2, "ms/pass", "-", Met::NoTarget);
    PrintRow("cycle-test pass with the Statistics window open and redrawing (median)", Median(open), 2, "ms/pass", "-",
             Met::NoTarget);
    PrintRow("change of the median pass with the window open", change, 1, "%", "-", Met::NoTarget);
    PrintRow("user-interface thread's CPU time added by the open window", (cpu[1] - cpu[0]) / turnSeconds, 1, "ms/s",
             "-", Met::NoTarget);
    return 0;
}
