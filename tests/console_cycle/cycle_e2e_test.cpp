// End to end: the cycle test of the real console, through the real device
// library, against the bus simulator feeding cards into two devices, with
// failures injected. What the console counted and showed must match the
// simulator's own record of the requests it answered.
//
// With TARKEL_CYCLE_SCREENSHOT=<file.png> in the environment the test also
// saves a picture of the console in the middle of the run.
#include <QRegularExpression>
#include <QtTest>

#include "console_on_simulator.h"
#include "control_ids.h"
#include "cycle_test_seams.h"
#include "cycle_worker.h"
#include "globals.h"
#include "protocol/commands.h"
#include "rate_text.h"

using namespace tarkel;
using proto::Command;

namespace {

constexpr unsigned kSimPort = 9;
const std::vector<std::uint8_t> kDevices = {2, 5};
constexpr int kWaitMs = 60000;
constexpr int kPauseDivisor = 4;  // a pass every 75 ms instead of 300 ms
constexpr int kScansToRun = 16;

struct Row {
    int row;
    Command command;
    std::int32_t TestCounters::*attempts;
    std::int32_t TestCounters::*successes;
    const char* successText;
    const char* failureText;
};

const Row kRows[] = {
    {0, Command::ReadBarcode, &TestCounters::scanTotal, &TestCounters::scanSuccess, "READ BARCODE DATA SUCCESS",
     "READ BARCODE DATA FAILED"},
    {1, Command::EjectFront, &TestCounters::frontTotal, &TestCounters::frontSuccess, "MOVE TO FRONT POSITION SUCCESS",
     "MOVE TO FRONT POSITION FAILED"},
    {2, Command::EjectOut, &TestCounters::ejectTotal, &TestCounters::ejectSuccess, "EJECT CARD SUCCESS",
     "EJECT CARD FAILED"},
    {3, Command::CaptureOut, &TestCounters::retainTotal, &TestCounters::retainSuccess, "RETAIN CARD SUCCESS",
     "RETAIN CARD FAILED"},
};

}  // namespace

class CycleEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void runCountsWhatTheDevicesDid();
    void disconnectThenCloseDuringARun();

private:
    Ctarkel_demoDlg& dialog() { return console_.dialog(); }
    const Ctarkel_demoDlg& dialog() const { return console_.dialog(); }
    void click(int id) { console_.click(id); }
    void connect();
    QStringList logLines() const { return console_.logLines(); }
    void saveScreenshotIfAsked();
    bool FieldsAgree() const;

    test::ConsoleOnSimulator console_;
    int previousDivisor_ = 1;
};

void CycleEndToEndTest::initTestCase() {
    QVERIFY(console_.ready());
    sim::SimOptions options;
    options.bus.devices = kDevices;
    options.bus.seed = 7;
    options.bus.feed.automatic = true;
    options.bus.feed.side = sim::CardSide::Rear;  // the stacker feed ignores the entry setting
    options.bus.feed.delay = std::chrono::milliseconds(150);
    // Some scans, moves to the front and ejects fail; a card that was not
    // ejected is retained, and a retain with no card left fails.
    options.bus.faults.failRate[proto::ToByte(Command::ReadBarcode)] = {0.2, proto::Status::BarcodeUnreadable};
    options.bus.faults.failRate[proto::ToByte(Command::EjectFront)] = {0.25, proto::Status::Busy};
    options.bus.faults.failRate[proto::ToByte(Command::EjectOut)] = {0.25, proto::Status::Busy};
    options.line.comNumber = kSimPort;
    console_.startSimulator(options);

    previousDivisor_ = console::SetPauseDivisor(kPauseDivisor);
    console_.openConsole();
}

void CycleEndToEndTest::cleanupTestCase() {
    console_.close();
    console::SetPauseDivisor(previousDivisor_);
}

void CycleEndToEndTest::connect() {
    console_.connect(QString("COM%1").arg(kSimPort));
    for (std::uint8_t address : kDevices) QVERIFY(dialog().IsDlgButtonChecked(ids::AddressBox(address)));
}

// Every row's rate matches its counts: no operation is between showing its
// new attempt and showing its new rate.
bool CycleEndToEndTest::FieldsAgree() const {
    for (int row = 0; row < ids::kCycleRowCount; ++row) {
        const int attempts = dialog().GetDlgItemText(ids::CycleTotal(row)).toInt();
        const int successes = dialog().GetDlgItemText(ids::CycleSuccess(row)).toInt();
        if (attempts > 0 && dialog().GetDlgItemText(ids::CycleRate(row)) != cycle::RateText(successes, attempts))
            return false;
    }
    return true;
}

void CycleEndToEndTest::saveScreenshotIfAsked() {
    const QString path = qEnvironmentVariable("TARKEL_CYCLE_SCREENSHOT");
    if (path.isEmpty()) return;
    QTRY_VERIFY_WITH_TIMEOUT(FieldsAgree(), kWaitMs);
    QVERIFY2(dialog().grab().save(path), qPrintable(path));
}

void CycleEndToEndTest::runCountsWhatTheDevicesDid() {
    click(ids::kEnglish);
    connect();
    for (int row = 0; row < ids::kCycleRowCount; ++row) dialog().CheckDlgButton(ids::CycleOption(row), true);
    const qsizetype linesBefore = logLines().size();

    click(ids::kStartTest);
    QTRY_VERIFY_WITH_TIMEOUT(dialog().GetDlgItemText(ids::CycleTotal(0)).toInt() >= kScansToRun / 2, kWaitMs);
    saveScreenshotIfAsked();
    QTRY_VERIFY_WITH_TIMEOUT(dialog().GetDlgItemText(ids::CycleTotal(0)).toInt() >= kScansToRun, kWaitMs);
    click(ids::kStopTest);
    QTRY_VERIFY_WITH_TIMEOUT(dialog().IsDlgItemEnabled(ids::kStartTest), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(console::CycleWorker::AliveCount() == 0, kWaitMs);
    click(ids::kDisconnect);

    const sim::SimRecord record = console_.simulator().Record();
    const QStringList lines = logLines().mid(linesBefore);
    QCOMPARE(lines.filter("TEST HAS STOP").size(), 1);

    // Every status query the worker made was answered and logged as a success.
    std::uint64_t queries = 0;
    for (std::uint8_t address : kDevices) {
        const auto& commands = record.addresses[address].commands;
        auto query = commands.find(proto::ToByte(Command::QueryState));
        if (query != commands.end()) queries += query->second.ok;
    }
    QCOMPARE(static_cast<std::uint64_t>(lines.filter("CHECK SENSOR STATUS SUCCESS").size()), queries);
    QCOMPARE(lines.filter("CHECK SENSOR STATUS FAILED").size(), 0);

    for (const Row& row : kRows) {
        sim::CommandCounts counts;
        for (std::uint8_t address : kDevices) {
            const auto& commands = record.addresses[address].commands;
            auto found = commands.find(proto::ToByte(row.command));
            if (found != commands.end()) counts.Add(found->second);
        }
        const std::int32_t attempts = g_testCounters.*row.attempts;
        const std::int32_t successes = g_testCounters.*row.successes;
        const QByteArray name = proto::CommandName(proto::ToByte(row.command));
        QVERIFY2(counts.dropped == 0 && counts.corrupted == 0, name.constData());
        QCOMPARE(static_cast<std::uint64_t>(attempts), counts.seen);
        QCOMPARE(static_cast<std::uint64_t>(successes), counts.ok);
        QCOMPARE(dialog().GetDlgItemText(ids::CycleTotal(row.row)), QString::number(attempts));
        QCOMPARE(dialog().GetDlgItemText(ids::CycleRate(row.row)),
                 cycle::RateText(static_cast<std::int32_t>(counts.ok), static_cast<std::int32_t>(counts.seen)));
        QCOMPARE(lines.filter(row.successText).size(), successes);
        QCOMPARE(lines.filter(row.failureText).size(), attempts - successes);
    }
    // The run really did all four things, and the cards went where the counts say.
    QVERIFY(g_testCounters.scanSuccess > 0 && g_testCounters.frontSuccess > 0 && g_testCounters.ejectSuccess > 0);
    std::uint64_t handedOut = 0, retained = 0;
    for (std::uint8_t address : kDevices) {
        handedOut += record.addresses[address].cards.handedOut;
        retained += record.addresses[address].cards.retained;
    }
    QCOMPARE(handedOut, static_cast<std::uint64_t>(g_testCounters.ejectSuccess));
    QCOMPARE(retained, static_cast<std::uint64_t>(g_testCounters.retainSuccess));
    // Scan lines carry the card's code.
    const QRegularExpression scanLine("^ADDRESS: [25] READ BARCODE DATA SUCCESS, DATA: \\S+");
    for (const QString& line : lines.filter("READ BARCODE DATA SUCCESS"))
        QVERIFY2(scanLine.match(line).hasMatch(), qPrintable(line));
}

// The real library closes the port under the worker's calls; the worker then
// polls nothing until Stop. A second run is ended by closing the console.
void CycleEndToEndTest::disconnectThenCloseDuringARun() {
    connect();
    click(ids::kStartTest);
    QTRY_VERIFY_WITH_TIMEOUT(dialog().GetDlgItemText(ids::CycleTotal(0)).toInt() >= 2, kWaitMs);
    click(ids::kDisconnect);
    QVERIFY(g_hPort.load() == nullptr);
    const auto seen = [this] {
        std::uint64_t requests = 0;
        const sim::SimRecord record = console_.simulator().Record();
        for (const auto& address : record.addresses) requests += address.Total().seen;
        return requests;
    };
    // Once the pass in hand is over, nothing reaches the bus any more.
    QTest::qWait(500);
    const std::uint64_t afterDisconnect = seen();
    QTest::qWait(500);
    QCOMPARE(seen(), afterDisconnect);
    QCOMPARE(g_testRunning.load(), 1);
    click(ids::kStopTest);
    QTRY_VERIFY_WITH_TIMEOUT(dialog().IsDlgItemEnabled(ids::kStartTest), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(logLines().last(), QString("TEST HAS STOP"), kWaitMs);

    connect();
    click(ids::kStartTest);
    QTRY_VERIFY_WITH_TIMEOUT(dialog().GetDlgItemText(ids::CycleTotal(0)).toInt() >= 2, kWaitMs);
    dialog().reject();
    QVERIFY(!dialog().isVisible());
    QCOMPARE(console::CycleWorker::AliveCount(), 0);
    QCOMPARE(g_testRunning.load(), 0);
}

QTEST_MAIN(CycleEndToEndTest)
#include "cycle_e2e_test.moc"
