// The eighteen command buttons against the scripted fake: which call each
// press makes for which addresses, with which arguments, and which line it
// logs in each language, for success and failure.
#include <QtTest>

#include <map>
#include <string>

#include "command_cases.h"
#include "device_test_support.h"

using namespace tarkel;
using namespace tarkel::test;

namespace {

// The press scenario: these boxes ticked; the second press fails at kFailing.
const std::vector<int> kTicked = {1, 4, 9};
constexpr int kFailing = 4;
constexpr int kNewAddressIndex = 15;   // list 1044 at "0F"
constexpr int kEjectSecondsIndex = 0;  // list 1046 at "0"

// Device out-data: address 4 answers without a version, so a version left
// over from address 1 would show; address 9's version holds a line break.
const std::map<int, std::string> kVersions = {{1, "V2.15-long"}, {9, "V3\r\n"}};
const std::map<int, QString> kShownVersions = {{1, "V2.15-long"}, {4, ""}, {9, "V3\\r\\n"}};
constexpr std::uint8_t kRetainCount = 200;  // only address 1 reports it

void SelectLanguage(ConsoleHarness& harness, bool english) {
    harness.click(english ? ids::kEnglish : ids::kChinese);
    QCOMPARE(g_english.load() != 0, english);
}

QString ExpectedLine(const CommandCase& command, bool english, bool success, int address) {
    const char* format = FormatOf(command, english, success);
    if (!command.walks) return QString::fromUtf8(format);
    switch (command.shown) {
        case Shown::Version: return QString::asprintf(format, address, kShownVersions.at(address).toUtf8().constData());
        case Shown::Count:
            // One byte for the whole press: later addresses that report no
            // count show the last count read.
            return QString::asprintf(format, address, int{kRetainCount});
        case Shown::NewAddress: return QString::asprintf(format, address, kNewAddressIndex);
        case Shown::Seconds: return QString::asprintf(format, address, kEjectSecondsIndex);
        case Shown::Nothing: break;
    }
    return QString::asprintf(format, address);
}

}  // namespace

class DeviceCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void everyButtonCallsAndLogsPerTickedAddress_data();
    void everyButtonCallsAndLogsPerTickedAddress();
    void retainCountIsClearedOncePerPress();
    void setAddressLeavesTheBoxesAlone();
    void factoryResetWhileDisconnectedCallsOnceWithTheNullHandle();
};

void DeviceCommandsTest::everyButtonCallsAndLogsPerTickedAddress_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("english");
    for (int row = 0; row < static_cast<int>(std::size(kCommandCases)); ++row) {
        QTest::addRow("%s, English", kCommandCases[row].name) << row << true;
        QTest::addRow("%s, Chinese", kCommandCases[row].name) << row << false;
    }
}

void DeviceCommandsTest::everyButtonCallsAndLogsPerTickedAddress() {
    QFETCH(int, row);
    QFETCH(bool, english);
    const CommandCase& command = kCommandCases[row];

    ConsoleHarness harness([] {
        for (const auto& [address, bytes] : kVersions) fake::SetVersion(address, bytes);
        fake::SetRetainCount(1, kRetainCount);
    });
    Ctarkel_demoDlg& dialog = harness.dialog();
    const TARKEL_HANDLE port = OpenTestPort();
    Tick(dialog, {1, 4, 9});
    dialog.m_addressList.SetCurSel(kNewAddressIndex);
    dialog.m_ejectTimeList.SetCurSel(kEjectSecondsIndex);
    SelectLanguage(harness, english);

    const std::vector<int> expectedAddresses = command.walks ? kTicked : std::vector<int>{0};
    auto checkCalls = [&](const std::vector<fake::Call>& calls, const std::vector<int>& addresses) {
        QCOMPARE(AddressesOf(calls), addresses);
        for (const auto& call : calls) {
            QCOMPARE(call.function, std::string(command.function));
            QCOMPARE(call.handle, port);
            QCOMPARE(call.args, command.args);
            QCOMPARE(call.replyPassed, command.reply);
        }
    };

    // Every address answers.
    {
        PressRecord press(harness);
        harness.click(command.button);
        checkCalls(press.calls(), expectedAddresses);
        if (QTest::currentTestFailed()) return;
        QStringList expected;
        for (int address : expectedAddresses) expected << ExpectedLine(command, english, true, address);
        QCOMPARE(press.lines(), expected);
    }
    // One address fails; the walk goes on after it.
    {
        const int failing = command.walks ? kFailing : 0;
        fake::SetResult(command.function, failing, TARKEL_ERR_NO_ANSWER);
        PressRecord press(harness);
        harness.click(command.button);
        checkCalls(press.calls(), expectedAddresses);
        if (QTest::currentTestFailed()) return;
        QStringList expected;
        for (int address : expectedAddresses) expected << ExpectedLine(command, english, address != failing, address);
        QCOMPARE(press.lines(), expected);
        fake::SetResult(command.function, failing, TARKEL_OK);
    }
    // Nothing ticked: nothing sent, nothing logged; the factory reset still calls once.
    {
        UntickAll(dialog);
        PressRecord press(harness);
        harness.click(command.button);
        checkCalls(press.calls(), command.walks ? std::vector<int>{} : std::vector<int>{0});
        if (QTest::currentTestFailed()) return;
        QCOMPARE(press.lines().size(), command.walks ? 0 : 1);
    }
}

void DeviceCommandsTest::retainCountIsClearedOncePerPress() {
    ConsoleHarness harness([] { fake::SetRetainCount(1, kRetainCount); });
    Ctarkel_demoDlg& dialog = harness.dialog();
    OpenTestPort();
    SelectLanguage(harness, true);
    Tick(dialog, {1});
    harness.click(ids::kReadRetainCount);
    UntickAll(dialog);
    Tick(dialog, {9});  // answers without writing a count
    PressRecord press(harness);
    harness.click(ids::kReadRetainCount);
    QCOMPARE(press.lines(), QStringList{"ADDRESS: 9 READ RETAIN CARD COUNT: 0"});
    QCOMPARE(harness.logLines().first(), QString("ADDRESS: 1 READ RETAIN CARD COUNT: 200"));
}

void DeviceCommandsTest::setAddressLeavesTheBoxesAlone() {
    ConsoleHarness harness;
    Ctarkel_demoDlg& dialog = harness.dialog();
    OpenTestPort();
    SelectLanguage(harness, true);
    Tick(dialog, {2});
    dialog.m_addressList.SetCurSel(15);
    PressRecord press(harness);
    harness.click(ids::kSetAddress);
    QCOMPARE(press.lines(), QStringList{"ADDRESS: 2 SET MACHINE ADDRESS: 15 SUCCESS"});
    QVERIFY(dialog.IsDlgButtonChecked(ids::AddressBox(2)));
    QVERIFY(dialog.IsDlgItemEnabled(ids::AddressBox(2)));
    QVERIFY(!dialog.IsDlgItemEnabled(ids::AddressBox(15)));
    QVERIFY(!dialog.IsDlgButtonChecked(ids::AddressBox(15)));
}

// No port open: the per-address buttons find every box unticked and send
// nothing, but the factory reset makes its one call all the same, with the
// null handle, and logs the library's refusal.
void DeviceCommandsTest::factoryResetWhileDisconnectedCallsOnceWithTheNullHandle() {
    ConsoleHarness harness([] { fake::SetResult("Tarkel_MacInit", TARKEL_ERR_HANDLE); });
    QVERIFY(g_hPort.load() == nullptr);
    for (const bool english : {false, true}) {
        SelectLanguage(harness, english);
        PressRecord press(harness);
        harness.click(ids::kRecoverDefaults);
        const auto calls = press.calls();
        QCOMPARE(calls.size(), std::size_t{1});
        QCOMPARE(calls[0].function, std::string("Tarkel_MacInit"));
        QCOMPARE(calls[0].handle, static_cast<TARKEL_HANDLE>(nullptr));
        QCOMPARE(calls[0].address, 0);
        QCOMPARE(calls[0].args, (std::vector<long long>{0x30, 0}));
        QCOMPARE(press.lines(), QStringList{english ? "RECOVER DEFAULT SETTING FAILED" : "恢复出厂设置失败"});
    }
}

QTEST_MAIN(DeviceCommandsTest)
#include "device_commands_test.moc"
