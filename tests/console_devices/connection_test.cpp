// Port discovery, Connect, Disconnect and Reload against the scripted fake.
#include <QtTest>

#include "device_test_support.h"

using namespace tarkel;
using namespace tarkel::test;

namespace {

// The order matters, since the tests select by index: 3 is 9600, the expected default, and 7 is
// 115200.
const QStringList kBaudRates = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};

// Keeps the list's own order, so comparing the result checks sorting as well as content. An empty
// list gives an empty result.
QStringList ListTexts(const tarkel::ui::DropDownList& list) {
    QStringList texts;
    for (int i = 0; i < list.GetCount(); ++i) texts << list.GetLBText(i);
    return texts;
}

// Connection buttons as (Connect, Disconnect, Reload) enabled.
struct Buttons {
    // Filled by position at the call sites: {false, true, false} is the connected state and {true,
    // false, true} the disconnected one.
    bool connect, disconnect, reload;
};

// A failed QCOMPARE returns from this helper only. The test is marked as failed, but the calling
// function runs on to its next statement.
void CheckButtons(const Ctarkel_demoDlg& dialog, Buttons expected) {
    QCOMPARE(dialog.IsDlgItemEnabled(ids::kConnect), expected.connect);
    QCOMPARE(dialog.IsDlgItemEnabled(ids::kDisconnect), expected.disconnect);
    QCOMPARE(dialog.IsDlgItemEnabled(ids::kReload), expected.reload);
}

// Enabled and ticked state of the sixteen boxes: only `on` enabled and ticked.
void CheckBoxes(const Ctarkel_demoDlg& dialog, const std::vector<int>& on) {
    // One expected value serves both checks, so this fits only states where enabled and ticked
    // agree. With an empty `on`, every box must be disabled and unticked. The message names the
    // address that differs.
    for (int address = 0; address < ids::kAddressCount; ++address) {
        const bool expected = std::find(on.begin(), on.end(), address) != on.end();
        QVERIFY2(dialog.IsDlgItemEnabled(ids::AddressBox(address)) == expected, qPrintable(QString::number(address)));
        QVERIFY2(dialog.IsDlgButtonChecked(ids::AddressBox(address)) == expected, qPrintable(QString::number(address)));
    }
}

// Devices answer the reset probe only at these addresses.
void ScriptDevices(const std::vector<int>& addresses) {
    // The general result goes first and the listed addresses then override it. An empty list
    // leaves a bus on which nobody answers.
    fake::SetResult("Tarkel_Reset", TARKEL_ERR_NO_ANSWER);
    for (int address : addresses) fake::SetResult("Tarkel_Reset", address, TARKEL_OK);
}

// Clicks the real language control, so the choice affects lines logged afterwards. Tests call it
// before they start a PressRecord.
void SelectLanguage(ConsoleHarness& harness, bool english) { harness.click(english ? ids::kEnglish : ids::kChinese); }

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, so the two names must be kept in step.
class ConnectionTest : public QObject {
    Q_OBJECT
private slots:
    void discoveryListsOpenablePortsInNumberOrder_data();
    void discoveryListsOpenablePortsInNumberOrder();
    void connectUnlocksTheAnsweringAddresses_data();
    void connectUnlocksTheAnsweringAddresses();
    void probeClearsTheVersionBufferPerAddress();
    void connectWithoutPortLogsWhy_data();
    void connectWithoutPortLogsWhy();
    void connectWithoutAnswerClosesThePort_data();
    void connectWithoutAnswerClosesThePort();
    void disconnectReturnsToDisconnectedWhateverTheClose_data();
    void disconnectReturnsToDisconnectedWhateverTheClose();
    void reloadRefreshesPortsAndBaud();
};

void ConnectionTest::discoveryListsOpenablePortsInNumberOrder_data() {
    QTest::addColumn<QStringList>("openable");
    QTest::addRow("none") << QStringList{};
    // Given out of order on purpose: sorted as text COM12 would come before COM3, but the list
    // must show COM3, COM9, COM12.
    QTest::addRow("3, 9 and 12") << QStringList{"COM12", "COM3", "COM9"};
    // The two ends of the scanned range, which catches a loop that stops one short.
    QTest::addRow("first and last") << QStringList{"COM30", "COM1"};
}

void ConnectionTest::discoveryListsOpenablePortsInNumberOrder() {
    QFETCH(QStringList, openable);
    // The ports are scripted in the harness callback because the test reads the filled list
    // without any click; scripting them after construction would be too late for this first scan.
    ConsoleHarness harness([&] {
        std::set<std::string> names;
        for (const QString& name : openable) names.insert(name.toStdString());
        fake::SetOpenablePorts(names);
    });
    Ctarkel_demoDlg& dialog = harness.dialog();

    QStringList expected = openable;
    // Drops the three letters "COM" and compares the rest as numbers, so 9 sorts before 12.
    std::sort(expected.begin(), expected.end(),
              [](const QString& a, const QString& b) { return a.mid(3).toInt() < b.mid(3).toInt(); });
    QCOMPARE(ListTexts(dialog.m_portList), expected);
    // With no ports there is nothing to select, hence -1; otherwise the first entry is selected.
    QCOMPARE(dialog.m_portList.GetCurSel(), expected.isEmpty() ? -1 : 0);
    QCOMPARE(ListTexts(dialog.m_baudList), kBaudRates);
    QCOMPARE(dialog.m_baudList.GetCurSel(), 3);

    // COM1..COM30 tried in order; each port that opened is closed at once.
    std::vector<std::string> opened;
    std::vector<std::string> tried;
    const auto calls = fake::Calls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Discovery opens with Tarkel_CommOpen, while Connect uses Tarkel_CommOpenWithBaud. That
        // difference lets the tests tell the two apart in one call log.
        if (calls[i].function != "Tarkel_CommOpen") continue;
        tried.push_back(calls[i].text);
        if (!openable.contains(QString::fromStdString(calls[i].text))) continue;
        opened.push_back(calls[i].text);
        // Guards the read of the following call, which would run past the end if the last open had
        // no close after it.
        QVERIFY(i + 1 < calls.size());
        QCOMPARE(calls[i + 1].function, std::string("Tarkel_CommClose"));
        QCOMPARE(calls[i + 1].handle, fake::HandleFor(calls[i].text));
    }
    // Has to come before the loop below, which indexes `tried` up to 29.
    QCOMPARE(tried.size(), std::size_t{30});
    for (int n = 1; n <= 30; ++n) QCOMPARE(tried[n - 1], "COM" + std::to_string(n));
    // Each successful open was already matched with the close right after it, so equal totals mean
    // that no close was made for a port that failed to open.
    QCOMPARE(fake::CallsOf("Tarkel_CommClose").size(), opened.size());
    QVERIFY(fake::CallsOf("Tarkel_CommOpenWithBaud").empty());
    QVERIFY(g_hPort.load() == nullptr);
    QVERIFY(harness.logLines().isEmpty());
}

void ConnectionTest::connectUnlocksTheAnsweringAddresses_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("lines");
    // The version of address 12 is expected as readable text with its line break written as a
    // backslash and an n, so one device still gives one log line.
    QTest::addRow("English") << true
                             << QStringList{"CONNECT SUCCESS, ADDRESS: 3, VERSION: FW-3",
                                            "CONNECT SUCCESS, ADDRESS: 12, VERSION: 固件\\n12"};
    QTest::addRow("Chinese") << false
                             << QStringList{"设备连接成功，地址为：3，固件版本号为：FW-3",
                                            "设备连接成功，地址为：12，固件版本号为：固件\\n12"};
}

void ConnectionTest::connectUnlocksTheAnsweringAddresses() {
    QFETCH(bool, english);
    QFETCH(QStringList, lines);
    ConsoleHarness harness([] {
        fake::SetOpenablePorts({"COM2", "COM4"});
        ScriptDevices({3, 12});
        fake::SetVersion(3, "FW-3");
        fake::SetVersion(12, "\xB9\xCC\xBC\xFE\n12");  // GBK text with a line break
    });
    Ctarkel_demoDlg& dialog = harness.dialog();
    SelectLanguage(harness, english);
    // Index 1 is COM4 and index 7 is 115200. Neither is the default (0 and 3), so the open call
    // below proves that the selections are used.
    dialog.m_portList.SetCurSel(1);
    dialog.m_baudList.SetCurSel(7);

    PressRecord press(harness);
    harness.click(ids::kConnect);

    // CallsOf looks at the whole history, including discovery. The count is still 1 because
    // discovery makes no call of this name.
    const auto opens = fake::CallsOf("Tarkel_CommOpenWithBaud");
    QCOMPARE(opens.size(), std::size_t{1});
    QCOMPARE(opens[0].text, std::string("COM4"));
    QCOMPARE(opens[0].args, std::vector<long long>{115200});
    const TARKEL_HANDLE port = fake::HandleFor("COM4");
    QCOMPARE(g_hPort.load(), port);

    const auto resets = fake::CallsOf("Tarkel_Reset");
    // Addresses 0 to 15 in ascending order, each probed once, whether or not the earlier ones
    // answered.
    std::vector<int> all(16);
    std::iota(all.begin(), all.end(), 0);
    QCOMPARE(AddressesOf(resets), all);
    for (const auto& reset : resets) {
        QCOMPARE(reset.handle, port);
        QVERIFY(reset.replyPassed);
    }
    QCOMPARE(press.lines(), lines);
    // Both 3 and 12 answered; the later one in the walk stays in g_foundAddress.
    QCOMPARE(int{g_foundAddress}, 12);
    CheckBoxes(dialog, {3, 12});
    CheckButtons(dialog, {false, true, false});
}

// A shorter version after a longer one, and an answer without a version:
// each address's line shows only what that device sent.
void ConnectionTest::probeClearsTheVersionBufferPerAddress() {
    ConsoleHarness harness([] {
        fake::SetOpenablePorts({"COM4"});
        // The probe runs upwards, so 3 fills the buffer before 5 and 7 use it. Address 7 answers
        // but has no version scripted: without clearing, its line would repeat what an earlier
        // device sent.
        ScriptDevices({3, 5, 7});
        fake::SetVersion(3, "V2.15-long");
        fake::SetVersion(5, "V3");
    });
    SelectLanguage(harness, true);
    PressRecord press(harness);
    harness.click(ids::kConnect);

    QCOMPARE(press.lines(),
             (QStringList{"CONNECT SUCCESS, ADDRESS: 3, VERSION: V2.15-long",
                          "CONNECT SUCCESS, ADDRESS: 5, VERSION: V3", "CONNECT SUCCESS, ADDRESS: 7, VERSION: "}));
}

void ConnectionTest::connectWithoutPortLogsWhy_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("line");
    const QString refused = "connect to 127.0.0.1 port 1: Connection refused";
    // int{...} gives the cell exactly the type of its column; Qt Test rejects a row whose types
    // differ from those declared.
    QTest::addRow("English") << true << int{TARKEL_OPEN_NO_SUCH_PORT} << "no such port (COM1 is missing)"
                             << "REASON: no such port: no such port (COM1 is missing)";
    QTest::addRow("Chinese") << false << int{TARKEL_OPEN_NO_SUCH_PORT} << "no such port (COM1 is missing)"
                             << "原因：端口不存在：no such port (COM1 is missing)";
    QTest::addRow("refused, English") << true << int{TARKEL_OPEN_REFUSED} << refused
                                      << "REASON: connection refused: " + refused;
    QTest::addRow("Telnet server, Chinese") << false << int{TARKEL_OPEN_TELNET_SERVER} << "a Telnet server answers"
                                            << "原因：这是 Telnet 服务器：请用 rfc2217://：a Telnet server answers";
    // A code the console has no text for must fall back to the general "open failed" and still
    // show the library's reason.
    QTest::addRow("a code of a newer library") << true << 99 << "something new"
                                               << "REASON: open failed: something new";
}

void ConnectionTest::connectWithoutPortLogsWhy() {
    QFETCH(bool, english);
    QFETCH(int, code);
    QFETCH(QString, reason);
    QFETCH(QString, line);
    ConsoleHarness harness(
        [&] { fake::SetOpenError(code, reason.toStdString()); });  // no port opens: the list is empty
    Ctarkel_demoDlg& dialog = harness.dialog();
    SelectLanguage(harness, english);
    PressRecord press(harness);
    harness.click(ids::kConnect);

    const auto opens = fake::CallsOf("Tarkel_CommOpenWithBaud");
    QCOMPARE(opens.size(), std::size_t{1});
    QCOMPARE(opens[0].text, std::string(""));
    // An empty port list does not stop Connect from calling the library: one open is made, at the
    // default rate.
    QCOMPARE(opens[0].args, std::vector<long long>{9600});
    // The first line exists in Chinese only; the library's reason follows,
    // its kind in the log's language.
    QCOMPARE(press.lines(), (QStringList{"端口打开失败", line}));
    QCOMPARE(press.calls().size(), std::size_t{1});  // no probe
    QVERIFY(g_hPort.load() == nullptr);
    // 255 lies outside the addresses 0 to 15 and is the value expected whenever no device is
    // connected.
    QCOMPARE(int{g_foundAddress}, 255);
    CheckButtons(dialog, {true, false, true});
    CheckBoxes(dialog, {});
}

void ConnectionTest::connectWithoutAnswerClosesThePort_data() {
    QTest::addColumn<bool>("english");
    QTest::addRow("English") << true;
    QTest::addRow("Chinese") << false;
}

void ConnectionTest::connectWithoutAnswerClosesThePort() {
    QFETCH(bool, english);
    ConsoleHarness harness([] {
        fake::SetOpenablePorts({"COM4"});
        // The port opens but all sixteen probes fail, which is the one case where Connect itself
        // has to close the port again.
        ScriptDevices({});
    });
    Ctarkel_demoDlg& dialog = harness.dialog();
    SelectLanguage(harness, english);
    PressRecord press(harness);
    harness.click(ids::kConnect);

    const auto calls = press.calls();
    QCOMPARE(calls.size(), std::size_t{18});  // open, sixteen probes, close
    QCOMPARE(calls.back().function, std::string("Tarkel_CommClose"));
    QCOMPARE(calls.back().handle, fake::HandleFor("COM4"));
    // Expected in both languages, which is why the data rows carry no line of their own.
    QCOMPARE(press.lines(), QStringList{"设备连接失败"});
    QVERIFY(g_hPort.load() == nullptr);
    QCOMPARE(int{g_foundAddress}, 255);
    CheckButtons(dialog, {true, false, true});
    CheckBoxes(dialog, {});
}

void ConnectionTest::disconnectReturnsToDisconnectedWhateverTheClose_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<int>("closeResult");
    QTest::addColumn<QString>("line");
    QTest::addRow("closed, English") << true << int{TARKEL_OK} << "DISCONNECT SUCCESS";
    QTest::addRow("closed, Chinese") << false << int{TARKEL_OK} << "设备断开成功";
    QTest::addRow("close failed, English") << true << int{TARKEL_ERR_HANDLE} << "DISCONNECT FAILED";
    QTest::addRow("close failed, Chinese") << false << int{TARKEL_ERR_HANDLE} << "设备断开失败";
}

// Whatever the close returns, the handle, the found address, the boxes and the buttons must end up
// the same; only the logged line depends on the result.
void ConnectionTest::disconnectReturnsToDisconnectedWhateverTheClose() {
    QFETCH(bool, english);
    QFETCH(int, closeResult);
    QFETCH(QString, line);
    ConsoleHarness harness([] {
        fake::SetOpenablePorts({"COM4"});
        ScriptDevices({3, 7, 12});
    });
    Ctarkel_demoDlg& dialog = harness.dialog();
    SelectLanguage(harness, english);
    harness.click(ids::kConnect);
    // Leaves a mixed state, with 3 and 12 ticked and 7 enabled but unticked, so Disconnect must
    // reset boxes of both kinds.
    harness.click(ids::AddressBox(7));  // the operator unticks one box
    QVERIFY(!dialog.IsDlgButtonChecked(ids::AddressBox(7)));
    // Scripted only now because discovery closes ports too; from here on, the one close left is
    // the one Disconnect makes.
    fake::SetResult("Tarkel_CommClose", closeResult);

    PressRecord press(harness);
    harness.click(ids::kDisconnect);

    const auto calls = press.calls();
    QCOMPARE(calls.size(), std::size_t{1});
    QCOMPARE(calls[0].function, std::string("Tarkel_CommClose"));
    QCOMPARE(calls[0].handle, fake::HandleFor("COM4"));
    QCOMPARE(press.lines(), QStringList{line});
    QVERIFY(g_hPort.load() == nullptr);
    QCOMPARE(int{g_foundAddress}, 255);
    CheckBoxes(dialog, {});
    CheckButtons(dialog, {true, false, true});
}

void ConnectionTest::reloadRefreshesPortsAndBaud() {
    ConsoleHarness harness([] { fake::SetOpenablePorts({"COM2", "COM10"}); });
    Ctarkel_demoDlg& dialog = harness.dialog();
    QCOMPARE(ListTexts(dialog.m_portList), (QStringList{"COM2", "COM10"}));
    // Both lists are moved off their defaults first, otherwise the checks for 0 and 3 after the
    // reload would pass even if nothing had been reset.
    dialog.m_baudList.SetCurSel(7);
    dialog.m_portList.SetCurSel(1);
    // Replaces the earlier set, so the reload must drop COM2 and COM10 as well as add COM5.
    fake::SetOpenablePorts({"COM5"});

    PressRecord press(harness);
    harness.click(ids::kReload);
    QCOMPARE(ListTexts(dialog.m_portList), QStringList{"COM5"});
    QCOMPARE(dialog.m_portList.GetCurSel(), 0);
    QCOMPARE(ListTexts(dialog.m_baudList), kBaudRates);
    QCOMPARE(dialog.m_baudList.GetCurSel(), 3);
    QVERIFY(press.lines().isEmpty());
    QVERIFY(g_hPort.load() == nullptr);
    CheckButtons(dialog, {true, false, true});
}

// Generates main. The .moc include after it is needed because the Q_OBJECT class is defined in
// this source and not in a header.
QTEST_MAIN(ConnectionTest)
#include "connection_test.moc"
