// End to end: the real console and the real device library against the bus
// simulator on a pseudo-terminal, published as COM7 in a port directory of
// the test's own. Devices answer at 0, 3 and 12; only device 3 holds a card.
#include <QtTest>

#include "card_position.h"
#include "command_cases.h"
#include "console_on_simulator.h"
#include "control_ids.h"
#include "globals.h"

using namespace tarkel;
using namespace tarkel::test;

namespace {

// Must name the same port as kPort; initTestCase compares the simulator's port name with it.
constexpr unsigned kSimPort = 7;
const QString kPort = QStringLiteral("COM7");
const std::vector<int> kDevices = {0, 3, 12};
constexpr int kCardDevice = 3;
const std::string kCardData = "E2E\r\n3";     // the reader's data holds a line break
const QString kShownCardData = "E2E\\r\\n3";  // and the log shows it escaped
const QString kFirmware = QString::fromUtf8(sim::kDefaultFirmware);

// Functions that need a card in the channel: they succeed at the card's device only.
bool NeedsCard(const CommandCase& command) {
    // Held as a std::string so that == compares the characters of the name.
    const std::string function = command.function;
    return function == "Tarkel_EjectCardFront" || function == "Tarkel_CaptureCardBack" ||
           function == "Tarkel_EjectCardOut" || function == "Tarkel_CaptureCardOut" || function == "Tarkel_MoveCard";
}

}  // namespace

// All tests share one console and one simulator, and Qt Test runs the slots in the order they are
// declared, so that order matters. Discovery needs a console that has never connected;
// connectFindsTheDevices then opens the port, and the tests up to setAddressRoundTrip work on that
// connection. A test that changes device settings or addresses puts them back, because the next
// one starts from them.
class ConsoleEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void discoveryListsTheSimulatorPort();
    void connectFindsTheDevices();
    void everyButtonLogsItsLine_data();
    void everyButtonLogsItsLine();
    void movesReachTheirPositions();
    void statusQueryShowsTheDevice();
    void barcodeReadAndReaderMode();
    void setAddressRoundTrip();
    void anAdapterThatDropsOutIsLoggedOnceAndTheListFollowsIt();

private:
    Ctarkel_demoDlg& dialog() { return console_.dialog(); }
    sim::BusSimulator& sim() { return console_.simulator(); }
    void click(int id) { console_.click(id); }
    QStringList logLines() const { return console_.logLines(); }
    QStringList linesOfPress(int button) { return console_.linesOfPress(button); }
    // Hides QObject::connect inside this class; a signal connection here would need the qualified
    // name.
    void connect() { console_.connect(kPort); }
    void putCardIn();
    void selectLanguage(bool english) { click(english ? ids::kEnglish : ids::kChinese); }

    ConsoleOnSimulator console_;
};

void ConsoleEndToEndTest::initTestCase() {
    QVERIFY(console_.ready());
    sim::SimOptions options;
    options.bus.devices.assign(kDevices.begin(), kDevices.end());
    options.line.comNumber = kSimPort;
    // The simulator comes first, so COM7 is already published when the console opens.
    console_.startSimulator(options);
    QCOMPARE(sim().PortName(), kPort.toStdString());
    console_.openConsole();
}

void ConsoleEndToEndTest::cleanupTestCase() {
    console_.close();
    // Closing has to take the COM7 entry out of the port directory as well.
    QVERIFY(!QFileInfo::exists(console_.portDir() + "/" + kPort));
}

// Every test starts with all unlocked boxes ticked again.
void ConsoleEndToEndTest::init() {
    // Once connected, only the boxes of found devices are enabled, so this ticks 0, 3 and 12 again
    // after a test that had narrowed the selection to one device.
    for (int address = 0; address < ids::kAddressCount; ++address) {
        if (dialog().IsDlgItemEnabled(ids::AddressBox(address)))
            dialog().CheckDlgButton(ids::AddressBox(address), true);
    }
}

// The card device gets a fresh card whenever its last one has left the channel.
void ConsoleEndToEndTest::putCardIn() {
    const auto device = sim().Device(kCardDevice);
    QVERIFY(device.has_value());
    // A card anywhere in the machine is kept where it is, so a caller may not assume a position,
    // only that device 3 has a card.
    if (sim::TraitsOf(device->position).inMachine) return;
    const auto result =
        sim().InsertCard(kCardDevice, sim::CardSide::Rear, sim::Card{sim::BarcodeKind::OneD, kCardData});
    QCOMPARE(result, sim::InsertResult::Accepted);
}

void ConsoleEndToEndTest::discoveryListsTheSimulatorPort() {
    const QStringList ports = console_.listedPorts();
    QVERIFY2(ports.contains(kPort), qPrintable(ports.join(' ')));
    QCOMPARE(dialog().m_baudList.GetLBText(dialog().m_baudList.GetCurSel()), QString("9600"));
    // No handle and an empty log hold only before the first connect, which is why this test is
    // declared first.
    QVERIFY(g_hPort.load() == nullptr);
    QVERIFY(logLines().isEmpty());
}

void ConsoleEndToEndTest::connectFindsTheDevices() {
    selectLanguage(true);
    // The log keeps growing over the tests; mid(before) cuts out just the lines that this connect
    // adds.
    const qsizetype before = logLines().size();
    connect();
    QStringList expected;
    for (int address : kDevices)
        expected << QString("CONNECT SUCCESS, ADDRESS: %1, VERSION: %2").arg(address).arg(kFirmware);
    QCOMPARE(logLines().mid(before), expected);
    QVERIFY(g_hPort.load() != nullptr);
    // The devices are found in ascending order, so the last one, 12, is the address that remains.
    QCOMPARE(int{g_foundAddress}, 12);
    for (int address = 0; address < ids::kAddressCount; ++address) {
        // Connecting sets both states of each box: 0, 3 and 12 end up ticked and enabled, every
        // other address unticked and locked.
        const bool found = std::find(kDevices.begin(), kDevices.end(), address) != kDevices.end();
        QCOMPARE(dialog().IsDlgButtonChecked(ids::AddressBox(address)), found);
        QCOMPARE(dialog().IsDlgItemEnabled(ids::AddressBox(address)), found);
    }
    QVERIFY(!dialog().IsDlgItemEnabled(ids::kConnect));
    QVERIFY(dialog().IsDlgItemEnabled(ids::kDisconnect));
    QVERIFY(!dialog().IsDlgItemEnabled(ids::kReload));
}

// Makes one row per command and language, with all English rows before the Chinese ones. A row
// carries only the index into kCommandCases, and the test looks the case up again.
void ConsoleEndToEndTest::everyButtonLogsItsLine_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("english");
    for (bool english : {true, false}) {
        for (int row = 0; row < static_cast<int>(std::size(kCommandCases)); ++row) {
            // The address change moves devices; it has a test of its own.
            if (kCommandCases[row].button == ids::kSetAddress) continue;
            QTest::addRow("%s, %s", kCommandCases[row].name, english ? "English" : "Chinese") << row << english;
        }
    }
}

// Builds the expected lines from the command table and the simulator's state, then presses the
// button and compares the whole list, so a missing, extra or misplaced line fails too.
void ConsoleEndToEndTest::everyButtonLogsItsLine() {
    QFETCH(int, row);
    QFETCH(bool, english);
    const CommandCase& command = kCommandCases[row];
    selectLanguage(english);
    putCardIn();
    dialog().m_ejectTimeList.SetCurSel(0);  // a card left at the front clamp stays there

    std::map<int, int> retainCounts;
    // Read before the press, since the press may itself change the count, as clearing it does.
    for (int address : kDevices) retainCounts[address] = sim().Device(address)->retainCount;
    // The index in this list is also the number of seconds: entry 0 is 0 s, entry 42 is 42 s.
    const int ejectSeconds = dialog().m_ejectTimeList.GetCurSel();

    QStringList expected;
    if (!command.walks) {
        expected << QString::fromUtf8(FormatOf(command, english, true));  // device 0 is there
    } else {
        for (int address : kDevices) {
            // A command that needs no card succeeds at all three devices. One that does, such as
            // Tarkel_MoveCard, is expected to fail at 0, succeed at 3 and fail at 12, in that
            // order.
            const bool success = !NeedsCard(command) || address == kCardDevice;
            const char* format = FormatOf(command, english, success);
            switch (command.shown) {
                case Shown::Version:
                    expected << QString::asprintf(format, address, kFirmware.toUtf8().constData());
                    break;
                case Shown::Count: expected << QString::asprintf(format, address, retainCounts[address]); break;
                case Shown::Seconds: expected << QString::asprintf(format, address, ejectSeconds); break;
                default: expected << QString::asprintf(format, address); break;
            }
        }
    }
    // The press comes last, after everything it could alter has been read.
    QCOMPARE(linesOfPress(command.button), expected);
}

void ConsoleEndToEndTest::movesReachTheirPositions() {
    selectLanguage(true);
    struct Move {
        int button;
        sim::CardPosition position;
    };
    const Move moves[] = {
        {ids::kMoveToScanPos, sim::CardPosition::Scan},     {ids::kMoveToPrint1Pos, sim::CardPosition::Print1},
        {ids::kMoveToPrint2Pos, sim::CardPosition::Print2}, {ids::kMoveToRear, sim::CardPosition::RearClamp},
        {ids::kMoveToFront, sim::CardPosition::FrontClamp}, {ids::kRetainCard, sim::CardPosition::RetainBin}};
    for (const Move& move : moves) {
        // Puts in a new card only if the move before took the last one out of the machine;
        // otherwise the same card travels on.
        putCardIn();
        click(move.button);
        QCOMPARE(sim().Device(kCardDevice)->position, move.position);
    }
    // Settings reach the device too: entry forbidden, then the factory values back.
    click(ids::kDisableEnterCard);
    // Each setting is checked at a different device (12, then 0, then 3), which shows that a press
    // reaches more than the card's device.
    QVERIFY(!sim().Device(12)->settings.entryAllowed);
    click(ids::kSetEnterRearPos);
    QCOMPARE(sim().Device(0)->settings.termination, sim::Termination::Rear);
    dialog().m_ejectTimeList.SetCurSel(42);
    click(ids::kSetEjectTime);
    QCOMPARE(int{sim().Device(3)->settings.autoEjectSeconds}, 42);
    // Entry 0, entry allowed and the read position together make up the factory settings, which
    // the comparison with a default DeviceSettings confirms.
    dialog().m_ejectTimeList.SetCurSel(0);
    click(ids::kSetEjectTime);
    click(ids::kEnableEnterCard);
    click(ids::kSetEnterReadPos);
    QVERIFY(sim().Device(12)->settings == sim::DeviceSettings{});
}

void ConsoleEndToEndTest::statusQueryShowsTheDevice() {
    selectLanguage(true);
    putCardIn();
    // Only the card device ticked: the labels show its block.
    dialog().CheckDlgButton(ids::AddressBox(0), false);
    dialog().CheckDlgButton(ids::AddressBox(12), false);
    // The three settings chosen here all differ from the factory values, so a label that merely
    // showed defaults would not match.
    dialog().m_ejectTimeList.SetCurSel(17);
    click(ids::kSetEjectTime);
    click(ids::kSetEnterRearPos);
    click(ids::kDisableEnterCard);
    QCOMPARE(linesOfPress(ids::kQueryStatus), QStringList{"ADDRESS: 3 CHECK SENSOR STATUS SUCCESS"});
    QCOMPARE(dialog().GetDlgItemText(ids::kCardInPosition), QString("CARD IN POSITION STATUS: NORMAL"));
    QCOMPARE(dialog().GetDlgItemText(ids::kChannel), QString("CHANNEL STATUS: HAVE CARD"));
    QCOMPARE(dialog().GetDlgItemText(ids::kCardPosition), QString("CARD POSITION: REAR POSITION"));
    QCOMPARE(dialog().GetDlgItemText(ids::kEnterCardState), QString("ENTER CARD STATUS: DISABLE ENTER CARD"));
    QCOMPARE(dialog().GetDlgItemText(ids::kAutoEjectTime), QString("AUTO EJECT TIME: 17s"));
    QCOMPARE(dialog().GetDlgItemText(ids::kMachineState), QString("MACHINE STATUS: NORMAL"));
    // The fault is set in the simulator, behind the console's back, so the label can change only
    // through the next query. It is cleared again for the tests that follow.
    QVERIFY(sim().SetMachineFault(kCardDevice, true));
    click(ids::kQueryStatus);
    QCOMPARE(dialog().GetDlgItemText(ids::kMachineState), QString("MACHINE STATUS: FAULT"));
    QVERIFY(sim().SetMachineFault(kCardDevice, false));
    // The factory values back, one by one: the factory reset only reaches address 0.
    dialog().m_ejectTimeList.SetCurSel(0);
    // Only device 3 is ticked, and only it was changed, so these presses restore just that one.
    click(ids::kSetEjectTime);
    click(ids::kSetEnterReadPos);
    click(ids::kEnableEnterCard);
    QVERIFY(sim().Device(kCardDevice)->settings == sim::DeviceSettings{});
}

void ConsoleEndToEndTest::barcodeReadAndReaderMode() {
    selectLanguage(true);
    putCardIn();
    // Entry 0 of the list makes the button read a barcode; the other entries used below make it
    // set the reader's mode instead.
    QCOMPARE(dialog().m_barcodeModeList.GetCurSel(), 0);
    // Devices 0 and 12 have no card to read, so only the middle line reports data.
    QCOMPARE(linesOfPress(ids::kScanSet), (QStringList{"ADDRESS: 0 READ BARCODE DATA FAILED",
                                                       "ADDRESS: 3 READ BARCODE DATA SUCCESS, DATA: " + kShownCardData,
                                                       "ADDRESS: 12 READ BARCODE DATA FAILED"}));
    // Only QR codes: the one-dimensional card can no longer be read.
    dialog().m_barcodeModeList.SetCurSel(3);
    QCOMPARE(linesOfPress(ids::kScanSet),
             (QStringList{"ADDRESS: 0 SET READ BARCODE SUCCESS", "ADDRESS: 3 SET READ BARCODE SUCCESS",
                          "ADDRESS: 12 SET READ BARCODE SUCCESS"}));
    QVERIFY(!sim().Device(kCardDevice)->settings.reader.oneD);
    dialog().m_barcodeModeList.SetCurSel(0);
    // Index 1 is device 3, because the lines come in the order 0, 3, 12. The card is still the
    // one-dimensional one from putCardIn, so this read now fails.
    QCOMPARE(linesOfPress(ids::kScanSet).at(1), QString("ADDRESS: 3 READ BARCODE DATA FAILED"));
    // Every kind again, and the Chinese line.
    dialog().m_barcodeModeList.SetCurSel(5);
    click(ids::kScanSet);
    // A default ReaderMode reads every kind, so this also confirms that the factory mode is back.
    QVERIFY(sim().Device(kCardDevice)->settings.reader == sim::ReaderMode{});
    selectLanguage(false);  // the list is back at "read"
    QCOMPARE(linesOfPress(ids::kScanSet).at(1), "地址为：3 获取条码信息成功，条码：" + kShownCardData);
}

void ConsoleEndToEndTest::setAddressRoundTrip() {
    selectLanguage(true);
    // With 0 and 12 unticked the new address goes to device 3 alone; otherwise several devices
    // would be told to take address 9.
    dialog().CheckDlgButton(ids::AddressBox(0), false);
    dialog().CheckDlgButton(ids::AddressBox(12), false);
    dialog().m_addressList.SetCurSel(9);
    QCOMPARE(linesOfPress(ids::kSetAddress), QStringList{"ADDRESS: 3 SET MACHINE ADDRESS: 9 SUCCESS"});
    // A successful change leaves the boxes alone: 3 stays ticked and 9 stays locked until a new
    // connect searches the bus.
    QVERIFY(dialog().IsDlgButtonChecked(ids::AddressBox(3)));
    QVERIFY(!dialog().IsDlgItemEnabled(ids::AddressBox(9)));
    const auto moved = sim().Device(9);
    QVERIFY(moved.has_value());
    // The home address remains 3, which shows that the device at 9 is the moved one.
    QCOMPARE(int{moved->homeAddress}, 3);

    QCOMPARE(linesOfPress(ids::kDisconnect), QStringList{"DISCONNECT SUCCESS"});
    QVERIFY(g_hPort.load() == nullptr);
    const qsizetype before = logLines().size();
    connect();
    // The search now finds 0, 9 and 12, and the boxes of 3 and 9 swap roles.
    QCOMPARE(logLines().mid(before), (QStringList{"CONNECT SUCCESS, ADDRESS: 0, VERSION: " + kFirmware,
                                                  "CONNECT SUCCESS, ADDRESS: 9, VERSION: " + kFirmware,
                                                  "CONNECT SUCCESS, ADDRESS: 12, VERSION: " + kFirmware}));
    QVERIFY(dialog().IsDlgItemEnabled(ids::AddressBox(9)));
    QVERIFY(!dialog().IsDlgItemEnabled(ids::AddressBox(3)));

    // And back, so the bus is as it started.
    for (int address : {0, 12}) dialog().CheckDlgButton(ids::AddressBox(address), false);
    // The connect ticked 0, 9 and 12, so with two of them cleared only the device at 9 moves.
    dialog().m_addressList.SetCurSel(3);
    QCOMPARE(linesOfPress(ids::kSetAddress), QStringList{"ADDRESS: 9 SET MACHINE ADDRESS: 3 SUCCESS"});
    QVERIFY(sim().Device(3).has_value());
    click(ids::kDisconnect);
}

// The simulator's line is pulled while connected and comes back: the query
// finds the port gone (one line for the outage), the dead handle stays dead,
// and Disconnect and Connect reach the devices on the new line. While
// disconnected, the port list follows the COM7 link as it goes and comes.
void ConsoleEndToEndTest::anAdapterThatDropsOutIsLoggedOnceAndTheListFollowsIt() {
    selectLanguage(true);
    // The test before ended disconnected, so this one opens its own connection.
    connect();
    QVERIFY(g_hPort.load() != nullptr);
    // An hour is far longer than the test, so the line returns through Replug and not by running
    // out of time.
    QVERIFY(sim().Unplug(std::chrono::hours(1)));
    QStringList failed;
    for (int address : kDevices) failed << QString("ADDRESS: %1 CHECK SENSOR STATUS FAILED").arg(address);
    // The notice follows the first failure and is not repeated for devices 3 and 12: four lines
    // for three devices.
    QCOMPARE(linesOfPress(ids::kQueryStatus),
             (QStringList{failed[0], "PORT GONE, PLEASE DISCONNECT AND CONNECT AGAIN", failed[1], failed[2]}));
    sim().Replug();
    QVERIFY(sim().WaitPlugged(kReplugWait));
    QCOMPARE(linesOfPress(ids::kQueryStatus), failed);  // the handle does not come back by itself

    QCOMPARE(linesOfPress(ids::kDisconnect), QStringList{"DISCONNECT SUCCESS"});
    const qsizetype before = logLines().size();
    connect();
    // Counting is enough here: one line for each device, whose exact text connectFindsTheDevices
    // already compares.
    QCOMPARE(logLines().mid(before).size(), static_cast<qsizetype>(kDevices.size()));
    QStringList succeeded;
    for (int address : kDevices) succeeded << QString("ADDRESS: %1 CHECK SENSOR STATUS SUCCESS").arg(address);
    QCOMPARE(linesOfPress(ids::kQueryStatus), succeeded);
    click(ids::kDisconnect);

    // Asks for the list anew on every call. The macros below repeat it until it holds or ten
    // seconds pass, as the list may follow the link with some delay.
    const auto listed = [this] { return console_.listedPorts().contains(kPort); };
    QVERIFY(sim().Unplug(std::chrono::hours(1)));
    QTRY_VERIFY_WITH_TIMEOUT(!listed(), 10000);
    sim().Replug();
    QTRY_VERIFY_WITH_TIMEOUT(listed(), 10000);
    // Being listed again is not enough; COM7 must also be the selected entry.
    QCOMPARE(dialog().m_portList.GetLBText(dialog().m_portList.GetCurSel()), kPort);
}

// Supplies main, which runs the slots above. The moc include after it is needed because a class
// with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(ConsoleEndToEndTest)
#include "console_e2e_test.moc"
