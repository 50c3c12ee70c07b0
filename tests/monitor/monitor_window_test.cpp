// The bus monitor in the console, on the scripted device fake: where the
// console opens it (system menu entry below About, in the language in force;
// Ctrl+M), what reaches the table from the trace hook and when, pause, clear,
// copy, and the two kinds of file, including one that cannot be written.
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "bus_monitor.h"
#include "bus_monitor_window.h"
#include "console_harness.h"
#include "control_ids.h"
#include "fake_tarkel.h"
#include "monitor_rows.h"
#include "pcapng_reader.h"
#include "system_menu.h"
#include "trace_record_maker.h"
#include "window_entries.h"

using namespace tarkel;
using tarkel::monitor::BusMonitorWindow;
using tarkel::test::AnswerFrame;
using tarkel::test::ConsoleHarness;
using tarkel::test::RecordMaker;

namespace {

constexpr std::uint8_t kQueryState = 0x11, kEjectOut = 0x22;

// Hands `count` records to the installed handler from another thread, as the
// cycle test's worker would; address i % 16, every third one unanswered.
void EmitFromWorker(int count) {
    std::thread worker([count] {
        const tarkel::test::Bytes answer = AnswerFrame(0, kQueryState, {0x00, 0x01, '1', '0', '0', '0', 5});
        for (int i = 0; i < count; ++i) {
            const bool silent = i % 3 == 2;
            RecordMaker made(i % 16, kQueryState, silent ? tarkel::test::Bytes{} : answer,
                             silent ? TARKEL_ERR_NO_ANSWER : TARKEL_OK);
            tarkel::fake::EmitTrace(made.record);
        }
    });
    worker.join();
}

// The entry that sends the monitor's command (other windows' entries follow it).
QAction* MonitorEntry(Ctarkel_demoDlg& dialog) {
    QMenu* menu = tarkel::ui::GetSystemMenu(dialog);
    if (menu == nullptr) return nullptr;
    for (QAction* action : menu->actions())
        if (action->property("sysCommand").toUInt() == tarkel::ids::kSysCommandBusMonitor) return action;
    return nullptr;
}

// Opens the system menu (which sets its texts) and closes it again.
void OpenAndCloseMenu(Ctarkel_demoDlg& dialog) {
    QMenu* menu = tarkel::ui::GetSystemMenu(dialog);
    emit menu->aboutToShow();
}

}  // namespace

class MonitorWindowTest : public QObject {
    Q_OBJECT
private slots:
    void entryBelowAboutInBothLanguagesOpensTheMonitor();
    void ctrlMOpensTheMonitor();
    void recordsFromAnyThreadReachTheTableOnRefresh();
    void pauseHoldsBackAndResumeShows();
    void clearAndCopySelectedRows();
    void filterListsChooseTheRows();
    void savesCsvAndCapture();
    void aFileThatCannotBeWrittenGivesOneErrorAndTheMonitorGoesOn();
};

void MonitorWindowTest::entryBelowAboutInBothLanguagesOpensTheMonitor() {
    ConsoleHarness console;
    QMenu* menu = tarkel::ui::GetSystemMenu(console.dialog());
    QVERIFY(menu != nullptr);
    const auto actions = menu->actions();
    // About, the bus monitor, then the Statistics window (tests/console_stats).
    QCOMPARE(actions.at(actions.size() - 3)->text(), QString::fromUtf8("关于 tarkel_demo(&A)..."));
    QAction* entry = MonitorEntry(console.dialog());
    QCOMPARE(entry, actions.at(actions.size() - 2));
    OpenAndCloseMenu(console.dialog());
    QCOMPARE(entry->text(), QString::fromUtf8("总线监视器(&M)...\tCtrl+M"));
    console.click(ids::kEnglish);
    OpenAndCloseMenu(console.dialog());
    QCOMPARE(entry->text(), QStringLiteral("Bus monitor(&M)...\tCtrl+M"));

    QVERIFY(!tarkel::fake::TraceHandlerInstalled());
    entry->trigger();
    BusMonitorWindow* monitor = tarkel::monitor::FindBusMonitor(console.dialog());
    QVERIFY(monitor != nullptr);
    QVERIFY(monitor->isVisible());
    QCOMPARE(monitor->windowTitle(), QStringLiteral("Bus monitor"));
    QVERIFY(tarkel::fake::TraceHandlerInstalled());
    // Opening again raises the same window; closing it stops recording.
    entry->trigger();
    QCOMPARE(console.dialog().findChildren<BusMonitorWindow*>().size(), 1);
    monitor->close();
    QVERIFY(!tarkel::fake::TraceHandlerInstalled());
    QVERIFY(!console.closed());
}

void MonitorWindowTest::ctrlMOpensTheMonitor() {
    ConsoleHarness console;
    QWidget* portList = console.control(ids::kPortList);
    console.dialog().activateWindow();
    portList->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(portList, Qt::Key_M, Qt::ControlModifier);
    BusMonitorWindow* monitor = tarkel::monitor::FindBusMonitor(console.dialog());
    QVERIFY(monitor != nullptr);
    QVERIFY(monitor->isVisible());
    QCOMPARE(monitor->windowTitle(), QString::fromUtf8("总线监视器"));
    QVERIFY(!console.closed());
}

void MonitorWindowTest::recordsFromAnyThreadReachTheTableOnRefresh() {
    ConsoleHarness console;
    BusMonitorWindow& monitor = tarkel::monitor::ShowBusMonitor(console.dialog());
    EmitFromWorker(30);
    // Nothing reaches the table between refreshes...
    QCOMPARE(monitor.Model().rowCount(), 0);
    // ...and the refresh timer brings everything, in order.
    QTRY_COMPARE_WITH_TIMEOUT(monitor.Model().rowCount(), 30, 2000);
    for (int row = 0; row < 30; ++row) QCOMPARE(monitor.Model().CallAt(row).address, row % 16);
    QCOMPARE(monitor.Model().data(monitor.Model().index(2, 0), Qt::BackgroundRole).isValid(), true);
    QVERIFY(monitor.StatusLine().startsWith(QString::fromUtf8("显示 30 条，共保留 30 条（最多 100000 条）")));

    // Hidden, the monitor records nothing; the rows stay.
    monitor.hide();
    QVERIFY(!tarkel::fake::TraceHandlerInstalled());
    EmitFromWorker(5);
    tarkel::monitor::ShowBusMonitor(console.dialog());
    monitor.Refresh();
    QCOMPARE(monitor.Model().rowCount(), 30);
}

void MonitorWindowTest::pauseHoldsBackAndResumeShows() {
    ConsoleHarness console;
    BusMonitorWindow& monitor = tarkel::monitor::ShowBusMonitor(console.dialog());
    EmitFromWorker(4);
    monitor.Refresh();
    monitor.SetPaused(true);
    EmitFromWorker(6);
    monitor.Refresh();
    QCOMPARE(monitor.Model().rowCount(), 4);
    QVERIFY2(monitor.StatusLine().contains(QString::fromUtf8("6 条等待中（已暂停）")),
             qPrintable(monitor.StatusLine()));
    monitor.SetPaused(false);
    QCOMPARE(monitor.Model().rowCount(), 10);
    for (int row = 0; row < 10; ++row) QCOMPARE(monitor.Model().CallAt(row).address, row < 4 ? row : row - 4);
}

void MonitorWindowTest::clearAndCopySelectedRows() {
    ConsoleHarness console;
    BusMonitorWindow& monitor = tarkel::monitor::ShowBusMonitor(console.dialog());
    EmitFromWorker(6);
    monitor.Refresh();
    monitor.View().selectRow(1);
    monitor.View().selectionModel()->select(monitor.Model().index(3, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    monitor.CopySelection();
    const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QStringList second;
    for (int column = 0; column < tarkel::monitor::kColumnCount; ++column) {
        second << tarkel::monitor::CellText(monitor.Model().CallAt(3), column);
    }
    QCOMPARE(lines.at(1), second.join(QLatin1Char('\t')));
    QVERIFY(lines.at(0).split(QLatin1Char('\t')).at(1) == QStringLiteral("1"));

    monitor.ClearRows();
    QCOMPARE(monitor.Model().rowCount(), 0);
    QCOMPARE(monitor.Model().Kept(), std::size_t{0});
}

void MonitorWindowTest::filterListsChooseTheRows() {
    ConsoleHarness console;
    BusMonitorWindow& monitor = tarkel::monitor::ShowBusMonitor(console.dialog());
    EmitFromWorker(32);
    monitor.Refresh();
    const QList<QComboBox*> lists = monitor.findChildren<QComboBox*>();
    QCOMPARE(lists.size(), 3);
    lists[0]->setCurrentIndex(lists[0]->findData(5));  // address 5
    QCOMPARE(monitor.Model().rowCount(), 2);
    lists[2]->setCurrentIndex(lists[2]->findText(QStringLiteral("NO_ANSWER")));
    QCOMPARE(monitor.Model().rowCount(), 1);  // call 5 answered, call 21 did not
    QCOMPARE(monitor.Model().CallAt(0).result, TARKEL_ERR_NO_ANSWER);
    // New records pass the same filter.
    EmitFromWorker(32);
    monitor.Refresh();
    QCOMPARE(monitor.Model().rowCount(), 2);
}

void MonitorWindowTest::savesCsvAndCapture() {
    ConsoleHarness console;
    BusMonitorWindow& monitor = tarkel::monitor::ShowBusMonitor(console.dialog());
    EmitFromWorker(9);  // six answered, three silent
    monitor.Refresh();
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("bus.csv"));
    QVERIFY(monitor.SaveCsv(csv));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines.at(0), tarkel::monitor::CsvHeader());
    QCOMPARE(lines.at(3), tarkel::monitor::CsvLine(monitor.Model().CallAt(2)));
    QVERIFY(monitor.StatusLine().contains(QString::fromUtf8("已保存 9 条记录到 ") + csv));

    const QString capture = dir.filePath(QStringLiteral("bus.pcapng"));
    QVERIFY(monitor.SaveCapture(capture));
    const auto read = tarkel::test::ReadPcapng(capture.toStdString());
    QVERIFY(read.has_value());
    QCOMPARE(read->packets.size(), std::size_t{9 + 6});  // every request, the six answers
}

void MonitorWindowTest::aFileThatCannotBeWrittenGivesOneErrorAndTheMonitorGoesOn() {
    ConsoleHarness console;
    console.click(ids::kEnglish);
    BusMonitorWindow& monitor = tarkel::monitor::ShowBusMonitor(console.dialog());
    EmitFromWorker(3);
    monitor.Refresh();
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/bus.pcapng"));
    QVERIFY(!monitor.SaveCapture(missing));
    QVERIFY2(monitor.StatusLine().endsWith(QStringLiteral("CANNOT WRITE ") + missing +
                                           QStringLiteral(": No such file or directory")),
             qPrintable(monitor.StatusLine()));
    QVERIFY(!monitor.SaveCsv(dir.filePath(QStringLiteral("no/bus.csv"))));
    QVERIFY(monitor.StatusLine().contains(QStringLiteral("CANNOT WRITE ")));
    QCOMPARE(monitor.StatusLine().count(QStringLiteral("CANNOT WRITE")), 1);

    // Still recording.
    QVERIFY(tarkel::fake::TraceHandlerInstalled());
    EmitFromWorker(2);
    monitor.Refresh();
    QCOMPARE(monitor.Model().rowCount(), 5);
    QVERIFY(monitor.SaveCsv(dir.filePath(QStringLiteral("bus.csv"))));
    QVERIFY(!monitor.StatusLine().contains(QStringLiteral("CANNOT WRITE")));
}

QTEST_MAIN(MonitorWindowTest)
#include "monitor_window_test.moc"
