// The console as the application starts it (the same application object and
// steps as tarkel_demo's main), with a watch that notes the moment the
// console has first been painted. Run by startup_bench, which starts it as a
// child process and reads what it prints; not meant to be run by hand.
//
//   console_probe --since <steady-clock ns> [--soak <seconds> --port COMn]
//
// Without --soak it prints how long after `since` (the parent's clock just
// before it started this process) the console was painted, and its resident
// memory then, and closes the console. With --soak it then fills the log to
// its bound, connects to the port at 9600 baud, ticks the four operations,
// runs the cycle test for the given time with its real pauses, stops it and
// prints its resident memory along the way.
//
// Output, one "key value" a line:
//   shown_ms, rss_shown_kb; with --soak also rss_full_log_kb, rss_warm_kb,
//   rss_end_kb, rss_peak_kb, warm_s, attempts, log_empties.
#include <QApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "bench_console.h"
#include "bench_report.h"
#include "control_ids.h"
#include "display_check.h"
#include "globals.h"
#include "process_stats.h"
#include "tarkel_demo_app.h"

namespace {

using namespace tarkel::bench;
namespace ids = tarkel::ids;
using Clock = std::chrono::steady_clock;

constexpr int kLogBound = 499;  // entries the log holds before an append empties it
constexpr int kSoakBaud = 9600;
constexpr int kSampleMs = 1000;
constexpr int kStopPollMs = 50;
const QString kTypicalLine = QStringLiteral("ADDRESS: 5 MOVE TO FRONT POSITION SUCCESS");

struct Arguments {
    long long sinceNs = 0;
    int soakSeconds = 0;
    std::string port;
};

Arguments Parse(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--since") == 0) args.sinceNs = std::atoll(argv[i + 1]);
        if (std::strcmp(argv[i], "--soak") == 0) args.soakSeconds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--port") == 0) args.port = argv[i + 1];
    }
    if (args.sinceNs == 0) Fail("console_probe wants --since <steady-clock ns>");
    if (args.soakSeconds > 0 && args.port.empty()) Fail("console_probe --soak wants --port COMn");
    return args;
}

void Print(const char* key, double value) {
    std::printf("%s %.3f\n", key, value);
    std::fflush(stdout);
}

// Calls `shown` once, right after the console's first paint has been done.
class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(std::function<void(Ctarkel_demoDlg&)> shown) : shown_(std::move(shown)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint) {
            if (auto* dialog = qobject_cast<Ctarkel_demoDlg*>(watched)) {
                seen_ = true;
                QTimer::singleShot(0, dialog, [this, dialog] { shown_(*dialog); });
            }
        }
        return false;
    }

private:
    std::function<void(Ctarkel_demoDlg&)> shown_;
    bool seen_ = false;
};

int LogLines(Ctarkel_demoDlg& dialog) { return dialog.ControlAs<QPlainTextEdit>(ids::kLog)->blockCount(); }

// Fills the log, runs the cycle test for the given time, stops it, closes
// the console; samples the resident memory once a second meanwhile.
class Soak {
public:
    Soak(Ctarkel_demoDlg& dialog, const Arguments& args) : dialog_(dialog), args_(args) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { stopping_ ? EndWhenStopped() : Sample(); });
    }

    void Begin() {
        for (int i = 0; i < kLogBound; ++i) dialog_.AppendLog(kTypicalLine);
        QCoreApplication::processEvents();
        Print("rss_full_log_kb", static_cast<double>(ResidentKiB()));

        ConnectConsole(dialog_, args_.port, kSoakBaud);
        for (int row = 0; row < ids::kCycleRowCount; ++row) dialog_.CheckDlgButton(ids::CycleOption(row), true);
        ClickButton(dialog_, ids::kStartTest);
        started_ = Clock::now();
        warmSeconds_ = std::min(10, args_.soakSeconds / 2);
        lastLines_ = LogLines(dialog_);
        timer_.start(kSampleMs);
    }

private:
    void Sample() {
        const long rss = ResidentKiB();
        peak_ = std::max(peak_, rss);
        const int lines = LogLines(dialog_);
        if (lines < lastLines_) ++logEmpties_;
        lastLines_ = lines;
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started_).count();
        if (elapsed >= nextTrace_) {
            Detail("cycle test at %3lld s: resident %ld KiB, log %d lines", static_cast<long long>(elapsed), rss,
                   lines);
            nextTrace_ += TraceEverySeconds();
        }
        if (!warmTaken_ && elapsed >= warmSeconds_) {
            warmTaken_ = true;
            Print("warm_s", warmSeconds_);
            Print("rss_warm_kb", static_cast<double>(rss));
        }
        if (elapsed < args_.soakSeconds) return;
        ClickButton(dialog_, ids::kStopTest);
        stopping_ = true;
        timer_.start(kStopPollMs);
    }

    // Ten resident-memory samples over the run go to the details, at most one
    // every ten seconds, so a slow growth shows as a trend.
    int TraceEverySeconds() const { return std::max(10, args_.soakSeconds / 10); }

    // The worker ends its pass, logs the stop and enables Start again.
    void EndWhenStopped() {
        if (!dialog_.IsDlgItemEnabled(ids::kStartTest)) return;
        timer_.stop();
        const long rss = ResidentKiB();
        Print("rss_end_kb", static_cast<double>(rss));
        Print("rss_peak_kb", static_cast<double>(std::max(peak_, rss)));
        const TestCounters& c = g_testCounters;
        Print("attempts", c.scanTotal + c.frontTotal + c.ejectTotal + c.retainTotal);
        Print("log_empties", logEmpties_);
        dialog_.reject();
    }

    Ctarkel_demoDlg& dialog_;
    Arguments args_;
    QTimer timer_;
    bool stopping_ = false;
    Clock::time_point started_;
    int warmSeconds_ = 0;
    bool warmTaken_ = false;
    long long nextTrace_ = 0;
    long peak_ = 0;
    int lastLines_ = 0;
    int logEmpties_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = Parse(argc, argv);
    // The same steps as tarkel_demo's main.
    const std::string noDisplay = tarkel::MissingDisplayReason();
    if (!noDisplay.empty()) Fail(noDisplay);
    Ctarkel_demoApp app(argc, argv);

    std::unique_ptr<Soak> soak;
    FirstPaintWatch watch([&](Ctarkel_demoDlg& dialog) {
        const auto since = Clock::time_point(std::chrono::nanoseconds(args.sinceNs));
        Print("shown_ms", std::chrono::duration<double, std::milli>(Clock::now() - since).count());
        Print("rss_shown_kb", static_cast<double>(ResidentKiB()));
        if (args.soakSeconds <= 0) {
            dialog.reject();
            return;
        }
        soak = std::make_unique<Soak>(dialog, args);
        soak->Begin();
    });
    qApp->installEventFilter(&watch);
    app.InitInstance();
    qApp->removeEventFilter(&watch);
    if (TARKEL_HANDLE port = g_hPort.exchange(nullptr)) Tarkel_CommClose(port);
    return 0;
}
