// The longest freeze of the console window: the real console and the real
// device library on a simulated bus at 9600 baud with sixteen devices. The
// console connects (all sixteen answer and are ticked), then every device
// stops answering and the operator presses Reset. The handler walks the
// sixteen ticked addresses on the user-interface thread, so the window does
// nothing until the last address has timed out.
//
//   QT_QPA_PLATFORM=offscreen window_freeze_bench
//
// Measured per press: the time inside the click handler, and the longest gap
// between the ticks of a 1 ms timer on the event loop around the press (what
// the operator sees as a frozen window). Three presses; the longest counts.
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <vector>

#include "bench_bus.h"
#include "bench_console.h"
#include "bench_report.h"
#include "control_ids.h"
#include "protocol/frame.h"

namespace {

using namespace tarkel::bench;
namespace ids = tarkel::ids;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int kBaud = 9600;
constexpr double kTargetMs = 1000;
constexpr int kPresses = 3;
constexpr int kQuietBeforeMs = 100;  // the event loop ticks before the press...
constexpr int kQuietAfterMs = 300;   // ...and after it

struct Freeze {
    double handlerMs = 0;
    double longestGapMs = 0;
};

// Presses `id` from inside the event loop while a 1 ms timer records ticks.
Freeze PressWhileTicking(BenchConsole& console, int id) {
    std::vector<Clock::time_point> ticks;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ticks.push_back(Clock::now()); });

    QEventLoop loop;
    Freeze freeze;
    QTimer::singleShot(kQuietBeforeMs, &loop, [&] {
        const Clock::time_point pressed = Clock::now();
        ClickButton(console.Dialog(), id);
        freeze.handlerMs = Millis(Clock::now() - pressed).count();
        QTimer::singleShot(kQuietAfterMs, &loop, &QEventLoop::quit);
    });
    ticker.start();
    loop.exec();
    ticker.stop();

    for (std::size_t i = 1; i < ticks.size(); ++i) {
        freeze.longestGapMs = std::max(freeze.longestGapMs, Millis(ticks[i] - ticks[i - 1]).count());
    }
    return freeze;
}

// What the library waits, by its documented limits, before it gives up on a
// silent address: the request's wire time, the turnaround budget and the margin.
double NoAnswerLimitMs() { return WireSeconds(tarkel::proto::FrameSize(0), kBaud) * 1e3 + 30.0 + 10.0; }

}  // namespace

int main(int argc, char** argv) {
    ::unsetenv("TARKEL_TURNAROUND_MS");
    const std::vector<std::uint8_t> all = AllAddresses();
    BenchBus bus({.devices = all, .baud = kBaud});  // first: it sets the environment Qt reads
    QApplication app(argc, argv);
    BenchConsole console;
    ConnectConsole(console.Dialog(), bus.PortName(), kBaud);
    if (TickedAddressCount(console.Dialog()) != 16) Fail("Connect did not tick all sixteen addresses");
    for (std::uint8_t address : all) bus.Simulator().SetSilent(address, true);

    std::vector<double> handler;
    std::vector<double> gaps;
    for (int press = 0; press < kPresses; ++press) {
        const Freeze freeze = PressWhileTicking(console, ids::kReset);
        handler.push_back(freeze.handlerMs);
        gaps.push_back(freeze.longestGapMs);
        Detail("Reset on 16 silent addresses at 9600: handler %.1f ms, longest event-loop gap %.1f ms",
               freeze.handlerMs, freeze.longestGapMs);
    }
    Detail("the library's no-answer limit is %.1f ms an address, %.1f ms for sixteen", NoAnswerLimitMs(),
           16 * NoAnswerLimitMs());
    const double worst = Maximum(gaps);
    PrintRow("window freeze: Reset on 16 silent addresses, 9600 baud (worst of 3; handler " +
                 Number(Maximum(handler), 1) + " ms)",
             worst, 1, "ms", "< " + Number(kTargetMs, 0) + " ms", MetIf(worst < kTargetMs));
    return 0;
}
