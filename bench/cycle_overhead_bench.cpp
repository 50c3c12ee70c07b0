// The cycle test's own time per pass: the engine of src/cycle_engine with its
// pauses made no-ops, against the bus simulator at 115200 baud with sixteen
// devices that are fed a new card as soon as the last one has left, so every
// pass queries sixteen devices and runs the four card operations where a card
// stands. A pass takes its calls' wire time plus everything else; the
// "everything else" is the overhead measured here, split into what the library
// calls add beyond the wire (host, simulator, scheduling) and what the engine
// and its host add between the calls (texts, counters, controls, log).
//
//   QT_QPA_PLATFORM=offscreen cycle_overhead_bench
//
// Two hosts: a windowless one whose controls do nothing (the engine alone),
// and the console's own, which carries every control operation and log line
// to the user-interface thread and waits for it.
#include <stdlib.h>

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_bus.h"
#include "bench_console.h"
#include "bench_report.h"
#include "control_ids.h"
#include "cycle_engine.h"
#include "dialog_cycle_host.h"
#include "globals.h"
#include "protocol/frame.h"

namespace {

using namespace tarkel::bench;
namespace cycle = tarkel::cycle;
namespace console = tarkel::console;
namespace ids = tarkel::ids;
namespace proto = tarkel::proto;
using Clock = std::chrono::steady_clock;

constexpr int kBaud = 115200;
constexpr double kRunSeconds = 5.0;                         // per host
constexpr std::size_t kRequestBytes = proto::FrameSize(0);  // the five calls send no data

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Pass and call times as the engine reports them, with the wire time of each
// call worked out from the answer it left in the reply buffer.
class PassRecorder {
public:
    explicit PassRecorder(std::atomic<int>& running) : running_(running) {}

    unsigned char* Reply() { return reply_; }

    void Call(const cycle::CallRecord& record) {
        callSeconds_ += Seconds(record.elapsed);
        wireSeconds_ += WireSeconds(kRequestBytes + AnswerBytes(), kBaud);
        ++calls_;
        reply_[0] = 0;  // so that a call without an answer is seen as one
    }

    void Pass() {
        const Clock::time_point now = Clock::now();
        if (passes_ > 0) {  // the first pass has no start mark of its own
            const double pass = Seconds(now - lastPass_);
            beyondWire_.push_back(pass - wireSeconds_);
            betweenCalls_.push_back(pass - callSeconds_);
            callsPerPass_.push_back(calls_);
        } else {
            started_ = now;
        }
        ++passes_;
        lastPass_ = now;
        callSeconds_ = wireSeconds_ = 0;
        calls_ = 0;
        if (Seconds(now - started_) >= kRunSeconds) running_.store(0);
    }

    const std::vector<double>& BeyondWire() const { return beyondWire_; }
    const std::vector<double>& BetweenCalls() const { return betweenCalls_; }
    const std::vector<double>& CallsPerPass() const { return callsPerPass_; }

private:
    // Frame length of the answer in the reply buffer; 0 when there is none.
    std::size_t AnswerBytes() const {
        if (reply_[0] != proto::kAnswerStart) return 0;
        return proto::FrameSize((std::size_t{reply_[4]} << 8) | reply_[5]);
    }

    std::atomic<int>& running_;
    unsigned char reply_[TARKEL_REPLY_SIZE] = {};
    Clock::time_point started_;
    Clock::time_point lastPass_;
    int passes_ = 0;
    double callSeconds_ = 0;
    double wireSeconds_ = 0;
    int calls_ = 0;
    std::vector<double> beyondWire_;
    std::vector<double> betweenCalls_;
    std::vector<double> callsPerPass_;
};

// Every address and every operation selected; nothing shown anywhere.
class WindowlessHost : public cycle::CycleHost {
public:
    explicit WindowlessHost(PassRecorder& recorder) : recorder_(recorder) {}
    bool AddressSelected(int) override { return true; }
    bool OperationSelected(cycle::Operation) override { return true; }
    void AttemptStarted(cycle::Operation, const cycle::Tally&) override {}
    void AttemptEnded(cycle::Operation, const cycle::Tally&, bool) override {}
    void TestEnded() override {}
    void AppendLog(const QString&) override {}
    void ShowStatus(const StatusBlock&) override {}
    void Sleep(int) override {}
    void CallFinished(const cycle::CallRecord& record) override { recorder_.Call(record); }
    void PassFinished() override { recorder_.Pass(); }

private:
    PassRecorder& recorder_;
};

// The console's host with its pauses taken out.
class ConsoleHostWithoutPauses : public console::DialogCycleHost {
public:
    ConsoleHostWithoutPauses(Ctarkel_demoDlg& dialog, cycle::InterruptiblePause& pause, PassRecorder& recorder)
        : DialogCycleHost(dialog, pause), recorder_(recorder) {}
    void Sleep(int) override {}
    void CallFinished(const cycle::CallRecord& record) override { recorder_.Call(record); }
    void PassFinished() override { recorder_.Pass(); }

private:
    PassRecorder& recorder_;
};

void Report(const char* hostName, const PassRecorder& recorder) {
    if (recorder.BeyondWire().empty()) Fail(std::string(hostName) + ": no complete pass");
    const double beyondWire = Median(recorder.BeyondWire());
    const double betweenCalls = Median(recorder.BetweenCalls());
    const double calls = Median(recorder.CallsPerPass());
    Detail(
        "%s host: %zu passes, median %.0f calls a pass; beyond wire time %.3f ms a pass (90%% %.3f), of which "
        "between the calls %.3f ms (90%% %.3f), inside the calls %.3f ms",
        hostName, recorder.BeyondWire().size(), calls, beyondWire * 1e3, Percentile(recorder.BeyondWire(), 0.9) * 1e3,
        betweenCalls * 1e3, Percentile(recorder.BetweenCalls(), 0.9) * 1e3, (beyondWire - betweenCalls) * 1e3);
    PrintRow(std::string("cycle test overhead a pass, ") + hostName + " host (" + Number(calls, 0) + " calls; " +
                 Number(betweenCalls * 1e3, 2) + " ms of it between them)",
             beyondWire * 1e3, 2, "ms/pass", "-", Met::NoTarget);
}

void RunWindowless(const std::string& port) {
    std::atomic<int> running{1};
    TestCounters counters;
    std::atomic<TARKEL_HANDLE> handle{Tarkel_CommOpenWithBaud(port.c_str(), kBaud)};
    if (handle.load() == nullptr) Fail("cannot open " + port);
    PassRecorder recorder(running);
    WindowlessHost host(recorder);
    cycle::RunCycleTest(host, {running, counters, handle, recorder.Reply()});
    Tarkel_CommClose(handle.exchange(nullptr));
    Report("windowless", recorder);
}

// The engine runs on a thread of its own while this one serves the window.
void RunOnConsole(const std::string& port) {
    BenchConsole console;
    ConnectConsole(console.Dialog(), port, kBaud);
    if (TickedAddressCount(console.Dialog()) != 16) Fail("Connect did not tick all sixteen addresses");
    for (int row = 0; row < ids::kCycleRowCount; ++row) console.Dialog().CheckDlgButton(ids::CycleOption(row), true);

    std::atomic<int> running{1};
    TestCounters counters;
    PassRecorder recorder(running);
    cycle::InterruptiblePause pause;
    ConsoleHostWithoutPauses host(console.Dialog(), pause, recorder);
    QEventLoop loop;
    std::thread worker([&] {
        cycle::RunCycleTest(host, {running, counters, g_hPort, recorder.Reply()});
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    Report("console", recorder);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::uint8_t> all = AllAddresses();
    // First: it sets the environment Qt reads.
    BenchBus bus({.devices = all, .baud = kBaud, .autoFeed = true, .feedDelay = std::chrono::milliseconds(1)});
    QApplication app(argc, argv);
    RunWindowless(bus.PortName());
    RunOnConsole(bus.PortName());
    return 0;
}
