// The console's Statistics window: the system menu entry and Ctrl+T, the
// charts of the running test taken from the engine's call observations (the
// test's counters and fields are the same with the window open), at most
// four redraws a second while calls pour in, and a chart saved as PNG or SVG.
#include <QAction>
#include <QElapsedTimer>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

#include "about_box.h"
#include "chart_set.h"
#include "console_harness.h"
#include "control_ids.h"
#include "cycle_observations.h"
#include "cycle_test_seams.h"
#include "cycle_worker.h"
#include "device_test_support.h"
#include "fake_tarkel.h"
#include "globals.h"
#include "statistics_window.h"
#include "system_menu.h"
#include "window_entries.h"

using namespace tarkel;
using namespace tarkel::test;

namespace {

constexpr int kWaitMs = 20000;
constexpr int kFastPauses = 100;

// Null until the dialog has opened its window. The search takes direct children only, so the
// window must be parented to the dialog itself.
ui::StatisticsWindow* FindWindow(Ctarkel_demoDlg& dialog) {
    return dialog.findChild<ui::StatisticsWindow*>(QStringLiteral("statisticsWindow"), Qt::FindDirectChildrenOnly);
}

// A window not yet created and one merely hidden both count as not shown, so tests may ask before
// the first opening.
bool WindowShown(Ctarkel_demoDlg& dialog) {
    ui::StatisticsWindow* window = FindWindow(dialog);
    return window != nullptr && window->isVisible();
}

// The position byte is the character '1', not the number 1; all other fields are zero.
StatusBlock CardBlock() {
    StatusBlock block{};
    block.cardInPosition = '1';
    return block;
}

// The duration depends on the address, 22 ms for address 2 and 25 ms for address 5, so calls at
// different addresses are told apart by their times.
cycle::CallRecord Call(cycle::Operation operation, int address, int result) {
    return {operation, address, result, std::chrono::milliseconds(20 + address)};
}

}  // namespace

class StatisticsWindowTest : public QObject {
    Q_OBJECT
private slots:
    // The divisor belongs to the process, not to a harness, so the old value is kept for cleanup
    // to put back.
    void init() { previousDivisor_ = console::SetPauseDivisor(kFastPauses); }
    // Qt Test calls this after a failed test function too, so neither the divisor nor a call hook
    // carries over into the next one.
    void cleanup() {
        console::SetPauseDivisor(previousDivisor_);
        fake::SetCallHook(nullptr);
    }

    void entryIsAppendedToTheSystemMenuInTheCurrentLanguage();
    void ctrlTAndItsCommandsOpenOneWindow();
    void beforeAnyTestTheChartsSaySo();
    void followsTheRunningTestWithoutTouchingIt();
    void redrawsAtMostFourTimesASecond();
    void savesAChartAsPngOrSvg();
    void closingTheConsoleDuringARunWithTheWindowOpen();

private:
    int previousDivisor_ = 1;
};

void StatisticsWindowTest::entryIsAppendedToTheSystemMenuInTheCurrentLanguage() {
    ConsoleHarness harness;
    QMenu* menu = ui::GetSystemMenu(harness.dialog());
    QVERIFY(menu != nullptr);
    QAction* entry = menu->actions().constLast();
    QCOMPARE(entry->text(), QString::fromUtf8("统计图表(&T)...\tCtrl+T"));
    harness.click(ids::kEnglish);
    // The menu never pops up here, so its signal is emitted by hand; the entry is expected in the
    // new language once that has happened.
    emit menu->aboutToShow();
    QCOMPARE(entry->text(), QStringLiteral("Statistics(&T)...\tCtrl+T"));
    QVERIFY(!WindowShown(harness.dialog()));
    entry->trigger();
    QVERIFY(WindowShown(harness.dialog()));
    QCOMPARE(FindWindow(harness.dialog())->windowTitle(), QStringLiteral("Statistics"));
}

void StatisticsWindowTest::ctrlTAndItsCommandsOpenOneWindow() {
    struct Case {
        unsigned command;
        bool opens;
    };
    // The low four bits do not count, as for every system command.
    const Case cases[] = {{0x40, true}, {0x4F, true}, {0x2F, false}, {0x50, false}, {0x10, false}};
    // Each command gets a console of its own; otherwise the window opened by 0x40 would still be
    // there for the commands that must not open it. With the low four bits dropped, 0x4F becomes
    // 0x40 and opens, while 0x2F becomes 0x20 and does not.
    for (const Case& c : cases) {
        ConsoleHarness harness;
        // An opener that does nothing, so that no command in the table can bring up a real About
        // box during the test.
        ui::SetAboutBoxOpener([](QWidget*) {});
        harness.dialog().OnSysCommand(c.command, 0);
        QVERIFY2(WindowShown(harness.dialog()) == c.opens, qPrintable(QString::number(c.command, 16)));
        ui::SetAboutBoxOpener(nullptr);
    }

    ConsoleHarness harness;
    QTest::keyClick(&harness.dialog(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(WindowShown(harness.dialog()));
    // Hiding keeps the object alive. The second Ctrl+T has to show that same window, which the
    // count of one at the end confirms.
    FindWindow(harness.dialog())->hide();
    QTest::keyClick(&harness.dialog(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(WindowShown(harness.dialog()));
    QCOMPARE(harness.dialog().findChildren<ui::StatisticsWindow*>().size(), qsizetype{1});
}

void StatisticsWindowTest::beforeAnyTestTheChartsSaySo() {
    // Declared before the window, so it is destroyed after it.
    console::CycleObservations nothing;
    ui::StatisticsWindow window(nullptr, nothing);
    window.show();
    const QString note = QString::fromUtf8("尚未运行循环测试");
    QCOMPARE(window.findChild<QLabel*>()->text(), note);
    for (const charts::NamedPanel& named : window.Charts().Panels())
        QVERIFY2(named.panel->Empty(), qPrintable(named.id));
    // The grid writes its note in its scene.
    bool noted = false;
    // Scene items are not QObject children, so findChild cannot reach this note; the scene is
    // searched by item type instead.
    for (QGraphicsItem* item : window.Charts().Grid().Scene().items())
        if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item)) noted |= text->text() == note;
    QVERIFY(noted);
}

// A card that stays in position at addresses 1 and 3; every eject at
// address 3 is refused, every other call works. The window's counts are the
// test's own counters, which end as they end without a window.
void StatisticsWindowTest::followsTheRunningTestWithoutTouchingIt() {
    // The fake is scripted in the harness's callback because setting up the harness resets it,
    // which would wipe anything scripted earlier.
    ConsoleHarness harness([] {
        fake::SetStatus(1, CardBlock());
        fake::SetStatus(3, CardBlock());
        fake::SetResult("Tarkel_EjectCardOut", 3, TARKEL_ERR_DEVICE + 0x04);
    });
    auto& dialog = harness.dialog();
    // Puts the fake's handle straight into the global port, so no Connect click and none of its
    // calls precede the run.
    g_hPort.store(fake::HandleFor("COM3"));
    Tick(dialog, {1, 3});
    QTest::keyClick(&dialog, Qt::Key_T, Qt::ControlModifier);
    ui::StatisticsWindow* window = FindWindow(dialog);
    QVERIFY(window != nullptr);

    harness.click(ids::kStartTest);
    // Box 2 is the eject total, as the column loop below shows. With two addresses ejecting in
    // each pass, six attempts mean about three passes.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.GetDlgItemText(ids::CycleTotal(2)).toInt() >= 6, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QLabel*>()->text().startsWith(QString::fromUtf8("循环测试运行中")),
                             kWaitMs);
    harness.click(ids::kStopTest);
    // The counters and observations are compared only after the worker has gone; while it runs,
    // they could move between two reads.
    QTRY_VERIFY_WITH_TIMEOUT(console::CycleWorker::AliveCount() == 0, kWaitMs);
    // Takes in the last calls at once instead of waiting for the window's timer.
    window->Refresh();
    QVERIFY(window->findChild<QLabel*>()->text().startsWith(QString::fromUtf8("上次循环测试")));

    // The view is fetched and charted here separately from the window, so the numbers compared are
    // those of the engine's observations.
    console::CycleObservations::View view;
    console::ConsoleObservations().Update(view);
    const charts::ChartData data = ui::ChartsFromObservations(view);
    QCOMPARE(data.grid.addresses, QList<int>({1, 3}));
    QCOMPARE(data.grid.operations, QStringList({"query", "scan", "front", "eject"}));
    // Attempts and successes over both addresses are the test's counters.
    const cycle::TestCounters counters = g_testCounters;
    // Indexed by grid column. Column 0, the query, has no test counters, so its pair is a filler
    // and the loop starts at 1.
    const std::pair<std::int32_t, std::int32_t> expected[] = {{0, 0},
                                                              {counters.scanTotal, counters.scanSuccess},
                                                              {counters.frontTotal, counters.frontSuccess},
                                                              {counters.ejectTotal, counters.ejectSuccess}};
    for (int column = 1; column < 4; ++column) {
        std::uint64_t attempts = 0, successes = 0;
        for (const auto& row : data.grid.cells) {
            attempts += row[column].attempts;
            successes += row[column].successes;
        }
        QCOMPARE(attempts, static_cast<std::uint64_t>(expected[column].first));
        QCOMPARE(successes, static_cast<std::uint64_t>(expected[column].second));
        QCOMPARE(dialog.GetDlgItemText(ids::CycleTotal(column - 1)).toInt(), expected[column].first);
    }
    // Both addresses are tried equally often and address 3 always refuses: six ejects in total
    // give three successes.
    QCOMPARE(counters.ejectSuccess * 2, counters.ejectTotal);  // address 1 only
    // Row 1 is address 3 and column 3 is the eject, following the address and operation lists
    // checked above.
    const callstats::CallCounts& refused = data.grid.cells[1][3];
    QCOMPARE(refused.successes, std::uint64_t{0});
    QCOMPARE(refused.FailuresBy(callstats::FailureReason::DeviceRefused), refused.attempts);
    // One status query per address and pass.
    QCOMPARE(data.grid.cells[0][0].attempts, static_cast<std::uint64_t>(fake::CallsOf("Tarkel_QueryState").size() / 2));
    // The rate by pass: the query's line is at 100 %, the eject's at 50 %.
    QCOMPARE(data.rates.unit, callstats::RateUnit::Pass);
    for (const QPointF& point : data.rates.lines[0].points) QCOMPARE(point.y(), 100.0);
    // In each pass one of the two ejects succeeds, hence 50 at every point.
    for (const QPointF& point : data.rates.lines[3].points) QCOMPARE(point.y(), 50.0);
    QCOMPARE(data.histograms.size(), qsizetype{4});
    QVERIFY(data.histograms[3].histogram.has_value());
    QCOMPARE(window->Charts().Histograms().size(), std::size_t{4});
}

// Calls pour in from another thread for a second while the window is shown:
// it redraws on its timer only, never more than four times a second.
void StatisticsWindowTest::redrawsAtMostFourTimesASecond() {
    console::CycleObservations observations;
    ui::StatisticsWindow window(nullptr, observations);
    observations.BeginTest();
    std::atomic<bool> feeding{true};
    // A pass is four calls, two operations at two addresses. Passes 0, 3, 6 and so on fail
    // throughout, so the charts keep changing and there is always something new to draw.
    std::thread worker([&] {
        int pass = 0;
        while (feeding.load()) {
            for (int address : {0, 5})
                for (cycle::Operation operation : {cycle::Operation::Query, cycle::Operation::Scan})
                    observations.CallFinished(Call(operation, address, pass % 3 == 0 ? TARKEL_ERR_NO_ANSWER : 0));
            observations.PassFinished();
            ++pass;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Read before show(), so that the first drawing is included in the count.
    const int before = window.Redraws();
    QElapsedTimer clock;
    clock.start();
    window.show();
    while (clock.elapsed() < 1100) QTest::qWait(10);
    // The count is read before the clock. A delay between the two can only raise the limit below,
    // never make a correct count exceed it.
    const int redraws = window.Redraws() - before;
    const qint64 elapsed = clock.elapsed();
    // The thread is joined before the first check: a failing QVERIFY2 returns from the function,
    // and destroying a std::thread that is still joinable terminates the program.
    feeding.store(false);
    worker.join();
    // At least one redraw beyond the first, so a window that never follows the calls fails too. As
    // for the upper limit, an interval of 250 ms would allow 1 + 4 = 5 redraws in 1100 ms.
    QVERIFY2(redraws >= 2, qPrintable(QString::number(redraws)));
    // One when shown, then one per timer tick at most.
    QVERIFY2(redraws <= 1 + elapsed / ui::StatisticsWindow::kRedrawIntervalMs,
             qPrintable(QStringLiteral("%1 redraws in %2 ms").arg(redraws).arg(elapsed)));
    // Nothing new: no redraw.
    window.Refresh();
    // Taken after Refresh has drawn the worker's last calls; from here, three idle intervals must
    // leave the count unchanged.
    const int settled = window.Redraws();
    QTest::qWait(3 * ui::StatisticsWindow::kRedrawIntervalMs);
    QCOMPARE(window.Redraws(), settled);
}

void StatisticsWindowTest::savesAChartAsPngOrSvg() {
    console::CycleObservations observations;
    observations.BeginTest();
    // Only the first of five ejects fails, which gives the "1 / 5" and 20.0% looked for in the SVG
    // text.
    for (int pass = 0; pass < 5; ++pass) {
        observations.CallFinished(Call(cycle::Operation::Query, 2, 0));
        observations.CallFinished(Call(cycle::Operation::Eject, 2, pass == 0 ? TARKEL_ERR_BAD_FRAME : 0));
        observations.PassFinished();
    }
    ui::StatisticsWindow window(nullptr, observations);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.Refresh();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    const QString png = dir.filePath(QStringLiteral("rate.png"));
    // SaveChart returns an empty string on success and a message on failure. Index 0 is the rate
    // chart and index 1 the grid; the file name's suffix selects the format.
    QCOMPARE(window.SaveChart(0, png), QString());
    const QImage image(png);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > 200 && image.height() > 100);

    const QString svg = dir.filePath(QStringLiteral("grid.svg"));
    QCOMPARE(window.SaveChart(1, svg), QString());
    QFile file(svg);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith("<?xml"));
    QVERIFY(text.contains("<title>"));
    QVERIFY(text.contains(QString::fromUtf8("地址 2，eject：1 / 5 次失败（20.0%）").toUtf8()));
    // Parsing the whole file catches broken markup that the text searches above would miss.
    QVERIFY(QSvgRenderer(text).isValid());

    // An unsupported suffix must be reported and must leave no file behind.
    QVERIFY(!window.SaveChart(0, dir.filePath(QStringLiteral("rate.jpg"))).isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("rate.jpg"))));
    // The folder "missing" is never created, so this covers a supported format whose file cannot
    // be written.
    QVERIFY(!window.SaveChart(0, dir.filePath(QStringLiteral("missing/rate.png"))).isEmpty());
}

void StatisticsWindowTest::closingTheConsoleDuringARunWithTheWindowOpen() {
    ConsoleHarness harness([] { fake::SetStatus(2, CardBlock()); });
    auto& dialog = harness.dialog();
    g_hPort.store(fake::HandleFor("COM3"));
    Tick(dialog, {2});
    QTest::keyClick(&dialog, Qt::Key_T, Qt::ControlModifier);
    // A QPointer turns null when its object is destroyed, so the last check works whether closing
    // the console deletes the window or only hides it.
    QPointer<ui::StatisticsWindow> window = FindWindow(dialog);
    harness.click(ids::kStartTest);
    // Two scans show that the run is under way, so the console is closed with a live worker.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.GetDlgItemText(ids::CycleTotal(0)).toInt() >= 2, kWaitMs);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(harness.closed());
    // Compared without waiting: the worker must have ended by the time the key press has been
    // handled.
    QCOMPARE(console::CycleWorker::AliveCount(), 0);
    QVERIFY(window.isNull() || !window->isVisible());
}

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this .cpp and not in a header.
QTEST_MAIN(StatisticsWindowTest)
#include "statistics_window_test.moc"
