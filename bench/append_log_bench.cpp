// What one event-log append costs as the log fills: with 0, 250 and 498
// entries (the entry is added at the end) and with 499 (the append that
// empties the log first). For comparison, the same appends done by reading
// and rewriting the whole box text, as a plain multi-line edit control does.
//
//   QT_QPA_PLATFORM=offscreen append_log_bench
//
// The log runs on as in the console during a cycle test: appends one after
// the other, the shown box painted between them (only the last appends before
// the measured one are painted, to keep the run short). Each measured
// iteration is the one append made when the log holds the given number of
// entries; getting there is not measured ("Time" is the append alone, "CPU"
// includes getting there).
// The median of several runs keeps a busy machine's bursts out.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <chrono>
#include <optional>

#include "control_ids.h"
#include "control_layer.h"
#include "event_log.h"
#include "log_text.h"

namespace {

namespace ui = tarkel::ui;
namespace ids = tarkel::ids;

constexpr ui::ControlEntry kLogBoxOnly[] = {
    {ids::kLog, ui::ControlKind::LogBox, 6, 347, 551, 104, nullptr, ui::kStyleTabStop},
};
constexpr int kTabOrder[] = {ids::kLog};
constexpr ui::DialogLayout kLayout{ids::kDialogConsole, "log", 563, 455, "MS Shell Dlg", 9, kLogBoxOnly, kTabOrder};

constexpr int kIterations = 50;
constexpr int kRepetitions = 9;

// A typical console line: an address, a result and a firmware version.
const QString kMessage = QStringLiteral("ADDRESS: 3 RESET SUCCESS, VERSION: TK-V2.31 2024-05-16");

ui::DialogBase& Dialog() {
    static ui::DialogBase* dialog = [] {
        auto* d = new ui::DialogBase(kLayout);
        d->show();
        QCoreApplication::processEvents();
        return d;
    }();
    return *dialog;
}

template <class Append>
void MeasureOneAppend(benchmark::State& state, Append&& append) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    append();
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
}

class RunningLog {
public:
    // Appends until the log holds `entries` entries, painting after each of
    // the last few; an empty log is a new one, as when the console opens.
    void RunOnTo(int entries) {
        if (!log_ || entries == 0) {
            log_.reset();
            log_.emplace(Dialog(), ids::kLog);
        }
        while (Entries() != entries) {
            log_->Append(kMessage);
            if (Entries() < entries && Entries() + kPaintedAppends >= entries) {
                QCoreApplication::processEvents();
            }
        }
        QCoreApplication::processEvents();
    }
    void Append() { log_->Append(kMessage); }

private:
    static constexpr int kPaintedAppends = 20;
    int Entries() const { return log_->LineCount() - 1; }
    std::optional<EventLog> log_;
};

void BM_EventLogAppend(benchmark::State& state) {
    const int entries = int(state.range(0));
    RunningLog log;
    log.RunOnTo(1);  // the very first append loads fonts; not what is measured
    for (auto _ : state) {
        log.RunOnTo(entries);
        MeasureOneAppend(state, [&] { log.Append(); });
        QCoreApplication::processEvents();
    }
}

// The whole-text way: read the text, count lines, empty at 500, write it all
// back and scroll down by the line count.
void AppendByRewritingTheBox(QPlainTextEdit& box, const QString& line) {
    QString text = box.toPlainText();
    const int lines = box.blockCount();
    if (!text.isEmpty() && lines >= tarkel::kLogLinesThatEmpty) {
        text.clear();
    }
    box.setPlainText(text + line);
    box.verticalScrollBar()->setValue(box.verticalScrollBar()->maximum());
}

void BM_WholeRewriteAppend(benchmark::State& state) {
    const int entries = int(state.range(0));
    auto* box = Dialog().ControlAs<QPlainTextEdit>(ids::kLog);
    box->document()->setUndoRedoEnabled(false);
    const QString line = tarkel::FormatLogStamp({12, 0, 0, 0}) + kMessage + tarkel::kLogLineEnd;
    const QString prepared = line.repeated(entries);
    for (auto _ : state) {
        box->setPlainText(prepared);  // the state that many rewrites would leave
        box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        MeasureOneAppend(state, [&] { AppendByRewritingTheBox(*box, line); });
        QCoreApplication::processEvents();
    }
}

void Entries(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(250)->Arg(498)->Arg(499);
    b->UseManualTime()->Iterations(kIterations)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
    b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_EventLogAppend)->Apply(Entries);
BENCHMARK(BM_WholeRewriteAppend)->Apply(Entries);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
