// What one event-log append costs as the log fills: with 0, 250 and 498
// entries (the entry is added at the end) and with 499 (the append that
// empties the log first). For comparison, the same appends done by reading
// and rewriting the whole box text, as a plain multi-line edit control does.
//
//   QT_QPA_PLATFORM=offscreen append_log_bench
//
// Each measured iteration is one append into a log prepared (untimed) to hold
// the given number of one-line entries; the box is shown, as in the console.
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

constexpr ui::ControlSpec kLogBoxOnly[] = {
    {ids::kLog, ui::ControlKind::LogBox, 6, 347, 551, 104, nullptr, ui::kStyleTabStop},
};
constexpr int kTabOrder[] = {ids::kLog};
constexpr ui::DialogLayout kLayout{ids::kDialogConsole, "log", 563, 455, "MS Shell Dlg", 9, kLogBoxOnly, kTabOrder};

// A typical console line: an address, a result and a firmware version.
const QString kMessage = QStringLiteral("ADDRESS: 3 RESET SUCCESS, VERSION: TK-V2.31 2024-05-16");

ui::DialogBase& Dialog() {
    static ui::DialogBase* dialog = [] {
        auto* d = new ui::DialogBase(kLayout);
        d->show();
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

void BM_EventLogAppend(benchmark::State& state) {
    const int entries = int(state.range(0));
    ui::DialogBase& dialog = Dialog();
    std::optional<EventLog> log;
    for (auto _ : state) {
        log.reset();
        log.emplace(dialog, ids::kLog);  // empties the box
        for (int i = 0; i < entries; ++i) {
            log->Append(kMessage);
        }
        QCoreApplication::processEvents();  // paints what the setup added
        MeasureOneAppend(state, [&] { log->Append(kMessage); });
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
        box->setPlainText(prepared);
        QCoreApplication::processEvents();
        MeasureOneAppend(state, [&] { AppendByRewritingTheBox(*box, line); });
    }
}

// Fixed, because preparing a full log costs far more than the append measured.
constexpr int kIterations = 2000;

}  // namespace

BENCHMARK(BM_EventLogAppend)->Arg(0)->Arg(250)->Arg(498)->Arg(499)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeRewriteAppend)->Arg(0)->Arg(250)->Arg(498)->Arg(499)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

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
