// The cycle test in the real console with real threads, against the scripted
// device fake: Start and Stop, the worker's control operations on the
// user-interface thread, other buttons during a run, Disconnect during a run
// and closing the console during a run. Pauses are shortened, never skipped.
#include <QtTest>
#include <map>
#include <thread>

#include "console_harness.h"
#include "control_ids.h"
#include "cycle_test_seams.h"
#include "cycle_worker.h"
#include "fake_tarkel.h"
#include "globals.h"
#include "rate_text.h"

using namespace tarkel;
using namespace tarkel::test;

namespace {

constexpr int kWaitMs = 20000;    // generous bound for slow sanitizer builds
constexpr int kFastPauses = 100;  // 300 ms pauses last 3 ms

const QString kStopLineChinese = QString::fromUtf8("测试已停止");

StatusBlock CardBlock() {
    StatusBlock block{};
    block.cardInPosition = '1';
    return block;
}

// Unlocks and ticks the boxes of these addresses, as Connect leaves them.
void Tick(Ctarkel_demoDlg& dialog, std::initializer_list<int> addresses) {
    for (int address : addresses) {
        dialog.EnableDlgItem(ids::AddressBox(address), true);
        dialog.CheckDlgButton(ids::AddressBox(address), true);
    }
}

void SetOperations(Ctarkel_demoDlg& dialog, bool scan, bool front, bool eject, bool retain) {
    const bool ticked[] = {scan, front, eject, retain};
    for (int row = 0; row < ids::kCycleRowCount; ++row) dialog.CheckDlgButton(ids::CycleOption(row), ticked[row]);
}

int FieldNumber(Ctarkel_demoDlg& dialog, int id) { return dialog.GetDlgItemText(id).toInt(); }

std::size_t CallCount(const char* function) { return fake::CallsOf(function).size(); }

// The counters belong to the worker while it runs; they are read only once
// every worker thread has ended.
bool WorkersEnded() { return console::CycleWorker::AliveCount() == 0; }

bool Idle(Ctarkel_demoDlg& dialog) {
    return dialog.IsDlgItemEnabled(ids::kStartTest) && !dialog.IsDlgItemEnabled(ids::kStopTest);
}

bool NoThreadCanBeMade(std::thread&, std::function<void()>) { return false; }

// The twelve counter and rate fields, row by row.
QStringList FieldTexts(Ctarkel_demoDlg& dialog) {
    QStringList texts;
    for (int row = 0; row < ids::kCycleRowCount; ++row)
        texts << dialog.GetDlgItemText(ids::CycleTotal(row)) << dialog.GetDlgItemText(ids::CycleSuccess(row))
              << dialog.GetDlgItemText(ids::CycleRate(row));
    return texts;
}

// A connected console with one device holding a card, and the test's
// default operations (scan, front, eject).
void ScriptOneCard() {
    fake::SetStatus(1, CardBlock());
    fake::SetBarcode(1, "4006381333931");
}

}  // namespace

class CycleDialogTest : public QObject {
    Q_OBJECT
private slots:
    void init() { previousDivisor_ = console::SetPauseDivisor(kFastPauses); }
    void cleanup() {
        console::SetPauseDivisor(previousDivisor_);
        console::SetThreadLauncher(nullptr);
        fake::SetCallHook(nullptr);
    }

    void startRunsUntilStopThenReturnsToIdle();
    void startWithoutAThreadLogsAndStaysIdle();
    void secondStartKeepsOldFieldsUntilEachOperationsFirstAttempt();
    void blockIsClearedBeforeEveryQuery_data();
    void blockIsClearedBeforeEveryQuery();
    void shorterBarcodeAfterALongerOneShowsOnlyItself();
    void otherButtonsDuringARunInterleaveWithoutLosingALine();
    void disconnectDuringARunLeavesTheWorkerIdleUntilStop();
    void closingDuringARunStopsAndJoinsTheWorker();
    void closingWhileTheWorkerIsInADeviceCall();
    void destroyingTheConsoleDuringARunJoinsTheWorker();

private:
    int previousDivisor_ = 1;
};

void CycleDialogTest::startRunsUntilStopThenReturnsToIdle() {
    ConsoleHarness harness(ScriptOneCard);
    auto& dialog = harness.dialog();
    g_hPort.store(fake::HandleFor("COM3"));
    Tick(dialog, {1});
    fake::SetResult("Tarkel_EjectCardOut", TARKEL_ERR_NO_ANSWER);
    g_testCounters.scanTotal = 99;  // left from an earlier run

    harness.click(ids::kStartTest);

    QCOMPARE(g_testRunning.load(), 1);
    QVERIFY(!dialog.IsDlgItemEnabled(ids::kStartTest));
    QVERIFY(dialog.IsDlgItemEnabled(ids::kStopTest));
    QTRY_VERIFY_WITH_TIMEOUT(FieldNumber(dialog, ids::CycleTotal(2)) >= 3, kWaitMs);

    harness.click(ids::kStopTest);
    QCOMPARE(g_testRunning.load(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(dialog), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(harness.logLines().last(), kStopLineChinese, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(WorkersEnded(), kWaitMs);

    // The fields show the counters as the worker left them.
    const TestCounters c = g_testCounters;
    QVERIFY(c.scanTotal >= 3 && c.scanTotal < 99);
    QCOMPARE(c.scanSuccess, c.scanTotal);
    QCOMPARE(c.ejectSuccess, 0);
    QCOMPARE(c.retainTotal, 0);  // Retain starts unticked
    QCOMPARE(FieldNumber(dialog, ids::CycleTotal(0)), c.scanTotal);
    QCOMPARE(FieldNumber(dialog, ids::CycleSuccess(0)), c.scanSuccess);
    QCOMPARE(dialog.GetDlgItemText(ids::CycleRate(0)), cycle::RateText(c.scanSuccess, c.scanTotal));
    QCOMPARE(FieldNumber(dialog, ids::CycleTotal(2)), c.ejectTotal);
    QCOMPARE(dialog.GetDlgItemText(ids::CycleRate(2)), QString("0%"));
    // One attempt of each ticked operation per query that found the card.
    const auto queries = fake::CallsOf("Tarkel_QueryState").size();
    QCOMPARE(static_cast<std::size_t>(c.frontTotal), queries);
    QCOMPARE(harness.logLines().count(kStopLineChinese), 1);
}

void CycleDialogTest::startWithoutAThreadLogsAndStaysIdle() {
    ConsoleHarness harness;
    auto& dialog = harness.dialog();
    g_testCounters.ejectTotal = 12;
    console::SetThreadLauncher(&NoThreadCanBeMade);

    harness.click(ids::kStartTest);
    harness.click(ids::kEnglish);
    harness.click(ids::kStartTest);

    QCOMPARE(harness.logLines().mid(harness.logLines().size() - 2),
             (QStringList{QString::fromUtf8("多线程启动失败"), "START TEST FAILED"}));
    QCOMPARE(g_testRunning.load(), 0);
    QCOMPARE(g_testCounters.ejectTotal, 12);
    QVERIFY(Idle(dialog));
}

void CycleDialogTest::secondStartKeepsOldFieldsUntilEachOperationsFirstAttempt() {
    ConsoleHarness harness(ScriptOneCard);
    auto& dialog = harness.dialog();
    g_hPort.store(fake::HandleFor("COM3"));
    Tick(dialog, {1});
    SetOperations(dialog, true, true, true, true);
    harness.click(ids::kStartTest);
    QTRY_VERIFY_WITH_TIMEOUT(FieldNumber(dialog, ids::CycleTotal(3)) >= 2, kWaitMs);
    harness.click(ids::kStopTest);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(dialog), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(WorkersEnded(), kWaitMs);
    const QStringList firstRun = FieldTexts(dialog);

    // Second run: only Eject ticked, and no card until the worker has polled a while.
    SetOperations(dialog, false, false, true, false);
    fake::SetStatus(1, StatusBlock{});
    const auto queriesBefore = fake::CallsOf("Tarkel_QueryState").size();
    harness.click(ids::kStartTest);
    QCOMPARE(g_testCounters.ejectTotal, 0);
    QTRY_VERIFY_WITH_TIMEOUT(fake::CallsOf("Tarkel_QueryState").size() > queriesBefore + 5, kWaitMs);
    QCOMPARE(FieldTexts(dialog), firstRun);

    const auto ejectsBefore = CallCount("Tarkel_EjectCardOut");
    fake::SetStatus(1, CardBlock());
    QTRY_VERIFY_WITH_TIMEOUT(CallCount("Tarkel_EjectCardOut") > ejectsBefore, kWaitMs);
    harness.click(ids::kStopTest);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(dialog), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(WorkersEnded(), kWaitMs);

    const QStringList secondRun = FieldTexts(dialog);
    for (int row : {0, 1, 3}) QCOMPARE(secondRun.mid(3 * row, 3), firstRun.mid(3 * row, 3));
    QCOMPARE(secondRun[6], QString::number(g_testCounters.ejectTotal));
}

void CycleDialogTest::blockIsClearedBeforeEveryQuery_data() {
    QTest::addColumn<int>("onFailure");
    QTest::addColumn<bool>("operatesOnAddress2");
    // The failing query leaves the block alone: what the worker then sees is
    // only what it cleared, so address 1's card must not carry over.
    QTest::newRow("failure leaves the block") << int(fake::BlockOnFailure::Leave) << false;
    // The failing query fills in a card: the test is made on the block as
    // the call left it, failure or not.
    QTest::newRow("failure fills the block") << int(fake::BlockOnFailure::Fill) << true;
}

// Address 1 holds a card and is queried first; the query of address 2 fails.
void CycleDialogTest::blockIsClearedBeforeEveryQuery() {
    QFETCH(int, onFailure);
    QFETCH(bool, operatesOnAddress2);
    ConsoleHarness harness([onFailure] {
        ScriptOneCard();
        fake::SetStatus(2, CardBlock());
        fake::SetResult("Tarkel_QueryState", 2, TARKEL_ERR_NO_ANSWER);
        fake::SetBlockOnFailure(static_cast<fake::BlockOnFailure>(onFailure));
    });
    auto& dialog = harness.dialog();
    g_hPort.store(fake::HandleFor("COM3"));
    Tick(dialog, {1, 2});

    harness.click(ids::kStartTest);
    QTRY_VERIFY_WITH_TIMEOUT(fake::CallsOf("Tarkel_QueryState").size() >= 6, kWaitMs);
    harness.click(ids::kStopTest);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(dialog), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(WorkersEnded(), kWaitMs);

    std::map<int, int> operations;  // card operations per address
    for (const fake::Call& call : fake::Calls()) {
        if (call.function != "Tarkel_QueryState") ++operations[call.address];
    }
    QVERIFY(operations[1] >= 3);
    if (operatesOnAddress2) {
        QCOMPARE(operations[2], operations[1]);
    } else {
        QCOMPARE(operations[2], 0);
    }
}

// The worker's barcode buffer is cleared before every read: a short barcode
// read after a longer one shows no tail of the longer one.
void CycleDialogTest::shorterBarcodeAfterALongerOneShowsOnlyItself() {
    ConsoleHarness harness([] {
        ScriptOneCard();  // address 1: "4006381333931"
        fake::SetStatus(2, CardBlock());
        fake::SetBarcode(2, "12");
    });
    auto& dialog = harness.dialog();
    g_hPort.store(fake::HandleFor("COM3"));
    Tick(dialog, {1, 2});
    SetOperations(dialog, true, false, false, false);
    harness.click(ids::kEnglish);

    harness.click(ids::kStartTest);
    QTRY_VERIFY_WITH_TIMEOUT(CallCount("Tarkel_ReadBarcode") >= 4, kWaitMs);
    harness.click(ids::kStopTest);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(dialog), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(WorkersEnded(), kWaitMs);

    const QStringList reads = harness.logLines().filter("READ BARCODE DATA SUCCESS");
    QVERIFY(reads.size() >= 4);
    for (const QString& line : reads) {
        QVERIFY2(line == "ADDRESS: 1 READ BARCODE DATA SUCCESS, DATA: 4006381333931" ||
                     line == "ADDRESS: 2 READ BARCODE DATA SUCCESS, DATA: 12",
                 qPrintable(line));
    }
    QVERIFY(reads.contains("ADDRESS: 2 READ BARCODE DATA SUCCESS, DATA: 12"));
}

void CycleDialogTest::otherButtonsDuringARunInterleaveWithoutLosingALine() {
    ConsoleHarness harness(ScriptOneCard);
    auto& dialog = harness.dialog();
    g_hPort.store(fake::HandleFor("COM3"));
    Tick(dialog, {1, 4});
    // Let calls overlap for real: every device call takes a little time.
    fake::SetCallHook([](const fake::Call&) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });

    harness.click(ids::kStartTest);
    constexpr int kPresses = 12;
    for (int press = 0; press < kPresses; ++press) {
        harness.click(ids::kQueryStatus);
        harness.click(ids::kReset);
        QTest::qWait(2);  // let the worker's control operations through
    }
    harness.click(ids::kStopTest);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(dialog), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(harness.logLines().last(), kStopLineChinese, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(WorkersEnded(), kWaitMs);

    // In Chinese the worker's query lines and the button's differ, so every
    // library call can be matched to exactly one log line.
    const QStringList lines = harness.logLines();
    QVERIFY2(lines.size() < 499, "the run must stay below the log's emptying point");
    auto count = [&](const char* part) { return lines.filter(QString::fromUtf8(part)).size(); };
    const auto resets = fake::CallsOf("Tarkel_Reset").size();
    const auto queries = fake::CallsOf("Tarkel_QueryState").size();
    QCOMPARE(static_cast<std::size_t>(count("复位")), resets);
    QCOMPARE(resets, static_cast<std::size_t>(2 * kPresses));
    QCOMPARE(static_cast<std::size_t>(count("查询传感器状态") + count("查询设备状态")), queries);
    QCOMPARE(count("查询传感器状态"), 2 * kPresses);
    QCOMPARE(static_cast<std::size_t>(count("获取条码信息")), fake::CallsOf("Tarkel_ReadBarcode").size());
    QCOMPARE(static_cast<std::size_t>(g_testCounters.scanTotal), fake::CallsOf("Tarkel_ReadBarcode").size());
    QVERIFY(g_testCounters.scanTotal > 0);
}

void CycleDialogTest::disconnectDuringARunLeavesTheWorkerIdleUntilStop() {
    ConsoleHarness harness([] {
        fake::SetOpenablePorts({"COM3"});
        fake::SetResult("Tarkel_Reset", TARKEL_ERR_NO_ANSWER);
        fake::SetResult("Tarkel_Reset", 1, TARKEL_OK);
        ScriptOneCard();
    });
    auto& dialog = harness.dialog();
    harness.click(ids::kReload);
    harness.click(ids::kConnect);
    const TARKEL_HANDLE port = g_hPort.load();
    QVERIFY(port != nullptr);
    QVERIFY(dialog.IsDlgButtonChecked(ids::AddressBox(1)));

    harness.click(ids::kStartTest);
    QTRY_VERIFY_WITH_TIMEOUT(CallCount("Tarkel_EjectCardOut") >= 2, kWaitMs);
    harness.click(ids::kDisconnect);
    QCOMPARE(g_hPort.load(), static_cast<TARKEL_HANDLE>(nullptr));

    // The worker finishes the address it was at, then keeps running but
    // finds no ticked address any more.
    QTest::qWait(200);  // dozens of shortened passes
    const auto calls = fake::Calls();
    QTest::qWait(200);
    QCOMPARE(fake::Calls().size(), calls.size());
    QCOMPARE(g_testRunning.load(), 1);
    QVERIFY(!dialog.IsDlgItemEnabled(ids::kStartTest));

    // Disconnect's close is the last one (Reload's probe closed the same name before).
    std::size_t close = calls.size() - 1;
    while (close > 0 && calls[close].function != "Tarkel_CommClose") --close;
    QCOMPARE(calls[close].handle, port);
    int withOldHandle = 0;
    for (std::size_t i = close + 1; i < calls.size(); ++i) {
        QVERIFY2(calls[i].address == 1, calls[i].function.c_str());
        if (calls[i].handle == port) ++withOldHandle;
        else QCOMPARE(calls[i].handle, static_cast<TARKEL_HANDLE>(nullptr));
    }
    // Only a call the worker had already begun can carry the closed handle.
    QVERIFY(withOldHandle <= 1);
    QVERIFY(calls.size() - close - 1 <= 1 + ids::kCycleRowCount);

    harness.click(ids::kStopTest);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(dialog), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(harness.logLines().last(), kStopLineChinese, kWaitMs);
}

void CycleDialogTest::closingDuringARunStopsAndJoinsTheWorker() {
    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; ++round) {
        ConsoleHarness harness(ScriptOneCard);
        auto& dialog = harness.dialog();
        g_hPort.store(fake::HandleFor("COM3"));
        Tick(dialog, {1, 2, 3});
        SetOperations(dialog, true, true, true, true);
        harness.click(ids::kStartTest);
        // Close at a different moment each round: before, during and after
        // the first operations.
        QTRY_VERIFY_WITH_TIMEOUT(fake::Calls().size() >= static_cast<std::size_t>(round), kWaitMs);

        harness.pressKey(ids::kLog, Qt::Key_Escape);

        QVERIFY(harness.closed());
        QCOMPARE(g_testRunning.load(), 0);
        QVERIFY(WorkersEnded());  // joined before the console went
        // Nothing more reaches the library.
        const auto calls = fake::Calls().size();
        QTest::qWait(10);
        QCOMPARE(fake::Calls().size(), calls);
    }
}

void CycleDialogTest::closingWhileTheWorkerIsInADeviceCall() {
    ConsoleHarness harness(ScriptOneCard);
    auto& dialog = harness.dialog();
    g_hPort.store(fake::HandleFor("COM3"));
    Tick(dialog, {1});
    std::atomic<bool> inCall{false};
    fake::SetCallHook([&inCall](const fake::Call& call) {
        if (call.function != "Tarkel_EjectCardFront") return;
        inCall.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a slow device
    });
    harness.click(ids::kStartTest);
    QTRY_VERIFY_WITH_TIMEOUT(inCall.load(), kWaitMs);

    dialog.reject();  // the close box

    QVERIFY(harness.closed());
    QVERIFY(WorkersEnded());
    const auto calls = fake::Calls().size();
    QTest::qWait(10);
    QCOMPARE(fake::Calls().size(), calls);
    // The worker finished its pass with its control operations served.
    QCOMPARE(harness.logLines().last(), kStopLineChinese);
}

void CycleDialogTest::destroyingTheConsoleDuringARunJoinsTheWorker() {
    std::size_t calls = 0;
    {
        ConsoleHarness harness(ScriptOneCard);
        g_hPort.store(fake::HandleFor("COM3"));
        Tick(harness.dialog(), {1});
        harness.click(ids::kStartTest);
        QTRY_VERIFY_WITH_TIMEOUT(CallCount("Tarkel_ReadBarcode") >= 1, kWaitMs);
    }  // the console goes away without being closed first
    QVERIFY(WorkersEnded());
    calls = fake::Calls().size();
    QCOMPARE(g_testRunning.load(), 0);
    QTest::qWait(10);
    QCOMPARE(fake::Calls().size(), calls);
}

QTEST_MAIN(CycleDialogTest)
#include "cycle_dialog_test.moc"
