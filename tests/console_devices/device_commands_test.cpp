// The eighteen command buttons against the scripted fake: which call each
// press makes for which addresses, with which arguments, and which line it
// logs in each language, for success and failure.
#include <QtTest>

#include <map>
#include <string>

#include "device_test_support.h"

using namespace tarkel;
using namespace tarkel::test;

namespace {

// What a line shows after the address.
enum class Shown { Nothing, Version, Count, NewAddress, Seconds };

struct CommandCase {
    const char* name;
    int button;
    const char* function;
    std::vector<long long> args;  // after the handle and the address
    bool reply;                   // g_reply passed last
    bool walks;                   // false: one call at address 0, lines without address
    Shown shown;
    const char* englishFailure;
    const char* englishSuccess;
    const char* chineseFailure;
    const char* chineseSuccess;
};

const CommandCase kCommands[] = {
    {"reset", 1029, "Tarkel_Reset", {}, true, true, Shown::Version,
     "ADDRESS: %d RESET FAILED", "ADDRESS: %d RESET SUCCESS, VERSION: %s",
     "地址为：%d 复位失败", "地址为：%d 复位成功，版本号为：%s"},
    {"move to front", 1030, "Tarkel_EjectCardFront", {}, true, true, Shown::Nothing,
     "ADDRESS: %d MOVE TO FRONT POSITION FAILED", "ADDRESS: %d MOVE TO FRONT POSITION SUCCESS",
     "地址为：%d 移动到前端夹卡位置失败", "地址为：%d 移动到前端夹卡位置成功"},
    {"move to rear", 1031, "Tarkel_CaptureCardBack", {}, true, true, Shown::Nothing,
     "ADDRESS: %d MOVE TO REAR POSITION FAILED", "ADDRESS: %d MOVE TO REAR POSITION SUCCESS",
     "地址为：%d 移动到后端夹卡位置失败", "地址为：%d 移动到后端夹卡位置成功"},
    {"enter to read position", 1032, "Tarkel_SetCardTerminationPos", {0x30}, true, true, Shown::Nothing,
     "ADDRESS: %d SET ENTER CARD TO READ POSITION FAILED", "ADDRESS: %d SET ENTER CARD TO READ POSITION SUCCESS",
     "地址为：%d 设置进卡到读卡位置失败", "地址为：%d 设置进卡到读卡位置成功"},
    {"enable entry", 1033, "Tarkel_EnableWork", {0x30}, true, true, Shown::Nothing,
     "ADDRESS: %d SET ENABLE ENTER CARD FAILED", "ADDRESS: %d SET ENABLE ENTER CARD SUCCESS",
     "地址为：%d 设置前端允许进卡失败", "地址为：%d 设置前端允许进卡成功"},
    {"read retain count", 1034, "Tarkel_ReadRecycleCount", {}, true, true, Shown::Count,
     "ADDRESS: %d READ RETAIN CARD COUNT FAILED", "ADDRESS: %d READ RETAIN CARD COUNT: %d",
     "地址为：%d 获取回收计数失败", "地址为：%d 获取回收计数成功，计数：%d"},
    {"factory reset", 1035, "Tarkel_MacInit", {0x30, 0}, true, false, Shown::Nothing,
     "RECOVER DEFAULT SETTING FAILED", "RECOVER DEFAULT SETTING SUCCESS",
     "恢复出厂设置失败", "恢复出厂设置成功"},
    {"eject", 1037, "Tarkel_EjectCardOut", {}, true, true, Shown::Nothing,
     "ADDRESS: %d EJECT CARD FAILED", "ADDRESS: %d EJECT CARD SUCCESS",
     "地址为：%d 前端弹出失败", "地址为：%d 前端弹出成功"},
    {"retain", 1038, "Tarkel_CaptureCardOut", {}, true, true, Shown::Nothing,
     "ADDRESS: %d RETAIN CARD FAILED", "ADDRESS: %d RETAIN CARD SUCCESS",
     "地址为：%d 移动到回收箱失败", "地址为：%d 移动到回收箱成功"},
    {"enter to rear position", 1039, "Tarkel_SetCardTerminationPos", {0x31}, true, true, Shown::Nothing,
     "ADDRESS: %d SET ENTER CARD TO REAR POSITION FAILED", "ADDRESS: %d SET ENTER CARD TO REAR POSITION SUCCESS",
     "地址为：%d 设置进卡到后端夹卡位置失败", "地址为：%d 设置进卡到后端夹卡位置成功"},
    {"disable entry", 1040, "Tarkel_EnableWork", {0x31}, true, true, Shown::Nothing,
     "ADDRESS: %d SET DISABLE ENTER CARD FAILED", "ADDRESS: %d SET DISABLE ENTER CARD SUCCESS",
     "地址为：%d 设置前端禁止进卡失败", "地址为：%d 设置前端禁止进卡成功"},
    {"clear retain count", 1041, "Tarkel_ClearRecycleCount", {}, true, true, Shown::Nothing,
     "ADDRESS: %d CLEAR RETAIN COUNT FAILED", "ADDRESS: %d CLEAR RETAIN COUNT SUCCESS",
     "地址为：%d 清空回收计数失败", "地址为：%d 清空回收计数成功"},
    {"move to scan position", 1042, "Tarkel_MoveCard", {0x32}, false, true, Shown::Nothing,
     "ADDRESS: %d MOVE TO SACN POSITION FAILED", "ADDRESS: %d MOVE TO SACN POSITION SUCCESS",
     "地址为：%d 移动到扫描位置失败", "地址为：%d 移动到扫描位置成功"},
    {"set address", 1043, "Tarkel_SetMacAddr", {15}, true, true, Shown::NewAddress,
     "ADDRESS: %d SET MACHINE ADDRESS: %d FAILED", "ADDRESS: %d SET MACHINE ADDRESS: %d SUCCESS",
     "地址为：%d 设置设备地址为：%d 失败", "地址为：%d 设置设备地址为：%d 成功"},
    {"set eject time", 1045, "Tarkel_SetAutoEjectTime", {0}, true, true, Shown::Seconds,
     "ADDRESS: %d SET AUTO EJECT CARD TIME: %ds FAILED", "ADDRESS: %d SET AUTO EJECT CARD TIME: %ds SUCCESS",
     "地址为：%d 设置自动弹卡时间为：%d秒 失败", "地址为：%d 设置自动弹卡时间为：%d秒 成功"},
    {"enter to print position", 1095, "Tarkel_SetCardTerminationPos", {0x32}, true, true, Shown::Nothing,
     "ADDRESS: %d SET ENTER CARD TO PRINT POSITION FAILED", "ADDRESS: %d SET ENTER CARD TO PRINT POSITION SUCCESS",
     "地址为：%d 设置进卡到打印位置失败", "地址为：%d 设置进卡到打印位置成功"},
    {"move to print 1", 1096, "Tarkel_MoveCard", {0x34}, false, true, Shown::Nothing,
     "ADDRESS: %d MOVE TO PRINT1 POSITION FAILED", "ADDRESS: %d MOVE TO PRINT1 POSITION SUCCESS",
     "地址为：%d 移动到打印1位置失败", "地址为：%d 移动到打印1位置成功"},
    {"move to print 2", 1097, "Tarkel_MoveCard", {0x33}, false, true, Shown::Nothing,
     "ADDRESS: %d MOVE TO PRINT2 POSITION FAILED", "ADDRESS: %d MOVE TO PRINT2 POSITION SUCCESS",
     "地址为：%d 移动到打印2位置失败", "地址为：%d 移动到打印2位置成功"},
};

// The press scenario: these boxes ticked; the second press fails at kFailing.
const std::vector<int> kTicked = {1, 4, 9};
constexpr int kFailing = 4;
constexpr int kNewAddressIndex = 15;  // list 1044 at "0F"
constexpr int kEjectSecondsIndex = 0; // list 1046 at "0"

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
    const char* format = english ? (success ? command.englishSuccess : command.englishFailure)
                                 : (success ? command.chineseSuccess : command.chineseFailure);
    if (!command.walks) return QString::fromUtf8(format);
    switch (command.shown) {
        case Shown::Version:
            return QString::asprintf(format, address, kShownVersions.at(address).toUtf8().constData());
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
};

void DeviceCommandsTest::everyButtonCallsAndLogsPerTickedAddress_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("english");
    for (int row = 0; row < static_cast<int>(std::size(kCommands)); ++row) {
        QTest::addRow("%s, English", kCommands[row].name) << row << true;
        QTest::addRow("%s, Chinese", kCommands[row].name) << row << false;
    }
}

void DeviceCommandsTest::everyButtonCallsAndLogsPerTickedAddress() {
    QFETCH(int, row);
    QFETCH(bool, english);
    const CommandCase& command = kCommands[row];

    ConsoleHarness harness([] {
        for (const auto& [address, bytes] : kVersions) fake::SetVersion(address, bytes);
        fake::SetRecycleCount(1, kRetainCount);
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
        for (int address : expectedAddresses)
            expected << ExpectedLine(command, english, address != failing, address);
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
    ConsoleHarness harness([] { fake::SetRecycleCount(1, kRetainCount); });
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

QTEST_MAIN(DeviceCommandsTest)
#include "device_commands_test.moc"
