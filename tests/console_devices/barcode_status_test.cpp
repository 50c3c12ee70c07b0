// Scan/set and the status query against the scripted fake, and the status
// labels written from another thread.
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>

#include "device_test_support.h"
#include "status_block_maker.h"

using namespace tarkel;
using namespace tarkel::test;

namespace {

// The order here is the order of the texts in the two expected lists below: place 3 is label 1055,
// the channel, and place 6 is label 1058, the eject time. Changing it means reordering both lists.
constexpr int kStatusLabels[] = {1052, 1053, 1054, 1055, 1056, 1057, 1058, 1059, 1060};

// Works through the console's own language buttons, so it has the same side effects as a user's
// switch, among them the reset of the barcode mode list that languageSwitchBringsBackTheRead
// checks.
void SelectLanguage(ConsoleHarness& harness, bool english) { harness.click(english ? ids::kEnglish : ids::kChinese); }

// The arguments do not follow the label order: entry and machine come before position here, but
// their labels 1059 and 1060 come after it. With sensors at 0x07 the sensor and channel labels
// read HAVE CARD, with 0 they read EMPTY. The next four arguments are characters such as '1',
// while ejectTime is a plain number, so 30 shows as 30s.
StatusBlock Block(unsigned char sensors, unsigned char inPosition, unsigned char entry, unsigned char machine,
                  unsigned char position, unsigned char ejectTime) {
    return MakeStatusBlock(sensors, inPosition, entry, machine, position, ejectTime);
}

// Returns a copy of the texts at this moment, so a test can compare the labels before and after a
// press.
QStringList LabelTexts(const Ctarkel_demoDlg& dialog) {
    QStringList texts;
    for (int id : kStatusLabels) texts << dialog.GetDlgItemText(id);
    return texts;
}

// Label texts in identifier order 1052..1060 for two known blocks (English).
const QStringList kAllSetEnglish = {"SENSOR1 STATUS: HAVE CARD",
                                    "SENSOR2 STATUS: HAVE CARD",
                                    "SENSOR3 STATUS: HAVE CARD",
                                    "CHANNEL STATUS: HAVE CARD",
                                    "CARD IN POSITION STATUS: NORMAL",
                                    "CARD POSITION: REAR POSITION",
                                    "AUTO EJECT TIME: 30s",
                                    "ENTER CARD STATUS: DISABLE ENTER CARD",
                                    "MACHINE STATUS: FAULT"};
// These are the texts for bytes of value 0, not for the character '0'. The four fields that expect
// a character therefore report an unknown value of 0, while the sensors read EMPTY and the time
// reads 0s.
const QStringList kZeroBlockEnglish = {"SENSOR1 STATUS: EMPTY",
                                       "SENSOR2 STATUS: EMPTY",
                                       "SENSOR3 STATUS: EMPTY",
                                       "CHANNEL STATUS: EMPTY",
                                       "CARD IN POSITION STATUS, value = 0 UNKNOW VALUE",
                                       "CARD POSITION, value = 0 UNKNOW VALUE",
                                       "AUTO EJECT TIME: 0s",
                                       "ENTER CARD STATUS, value = 0 UNKNOW VALUE",
                                       "MACHINE STATUS, value = 0 UNKNOW VALUE"};

}  // namespace

// Qt Test runs the private slots one after the other and repeats a test for every row of the slot
// with the same name plus _data. Each test builds its own ConsoleHarness, usually with a lambda
// that scripts the fake's answers, then opens the port, chooses the language, ticks devices and
// presses a button. The calls the fake received and the lines logged are compared with the
// expected ones.
class BarcodeStatusTest : public QObject {
    Q_OBJECT
private slots:
    void readBarcodeLogsTheDataAsText_data();
    void readBarcodeLogsTheDataAsText();
    void readBarcodeClearsTheBufferForEachDevice();
    void setReaderModeSendsTheCodeOfTheEntry_data();
    void setReaderModeSendsTheCodeOfTheEntry();
    void languageSwitchBringsBackTheRead();
    void nothingTickedSendsNothing();
    void statusQueryLogsAndShowsEachTickedDevice_data();
    void statusQueryLogsAndShowsEachTickedDevice();
    void failedStatusQueryShowsAZeroedBlock();
    void showStatusFromAWorkerThread();
};

void BarcodeStatusTest::readBarcodeLogsTheDataAsText_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("line");
    QTest::addRow("no characters") << true << QByteArray() << 0 << "ADDRESS: 6 READ BARCODE DATA SUCCESS, DATA: ";
    // The explicit length 5 keeps the bytes after the zero; without it the array would end at AB
    // and the row would test nothing special. The log line must stop at the zero.
    QTest::addRow("zero byte inside") << true << QByteArray("AB\0CD", 5) << 0
                                      << "ADDRESS: 6 READ BARCODE DATA SUCCESS, DATA: AB";
    // The line break is logged as the visible characters \r\n, so one scan stays one log line.
    QTest::addRow("CR LF") << true << QByteArray("12\r\n34") << 0
                           << "ADDRESS: 6 READ BARCODE DATA SUCCESS, DATA: 12\\r\\n34";
    // The first four bytes are the two characters 条码 in GBK, so the row fails if the data is
    // decoded as Latin-1 or UTF-8.
    QTest::addRow("GBK, Chinese") << false << QByteArray("\xCC\xF5\xC2\xEB-1") << 0
                                  << "地址为：6 获取条码信息成功，条码：条码-1";
    // 1024 bytes go in and 1023 characters are expected, as the text gives up its last place to a
    // terminating zero.
    QTest::addRow("whole buffer") << true << QByteArray(1024, 'Q') << 0
                                  << "ADDRESS: 6 READ BARCODE DATA SUCCESS, DATA: " + QString(1023, 'Q');
    // The fake still holds data here, and none of it may appear in the failure line. The int{}
    // gives the value the column's exact type, which Qt Test checks when a row is filled.
    QTest::addRow("failed, English") << true << QByteArray("IGNORED") << int{TARKEL_ERR_DEVICE}
                                     << "ADDRESS: 6 READ BARCODE DATA FAILED";
    QTest::addRow("failed, Chinese") << false << QByteArray("IGNORED") << int{TARKEL_ERR_DEVICE}
                                     << "地址为：6 获取条码信息失败";
}

void BarcodeStatusTest::readBarcodeLogsTheDataAsText() {
    QFETCH(bool, english);
    QFETCH(QByteArray, data);
    QFETCH(int, result);
    QFETCH(QString, line);
    ConsoleHarness harness([&] {
        // toStdString keeps the full length, so the zero byte in the second row reaches the fake.
        fake::SetBarcode(6, data.toStdString());
        fake::SetResult("Tarkel_ReadBarcode", result);
    });
    Ctarkel_demoDlg& dialog = harness.dialog();
    const TARKEL_HANDLE port = OpenTestPort();
    SelectLanguage(harness, english);
    Tick(dialog, {6});
    // Entry 0 of the mode list is the read; the other entries make the same button set a reader
    // mode.
    QCOMPARE(dialog.m_barcodeModeList.GetCurSel(), 0);

    // Created after the setup, just before the click, so the comparisons concern this press.
    PressRecord press(harness);
    harness.click(ids::kScanSet);
    const auto calls = press.calls();
    QCOMPARE(calls.size(), std::size_t{1});
    QCOMPARE(calls[0].function, std::string("Tarkel_ReadBarcode"));
    QCOMPARE(calls[0].address, 6);
    QCOMPARE(calls[0].handle, port);
    QVERIFY(calls[0].replyPassed);
    QCOMPARE(press.lines(), QStringList{line});
}

// The order of the devices matters: 2 answers with the long code before 6 answers with the short
// one. In a buffer that was not cleared, AB over LONGCODE would read ABNGCODE, and address 11,
// which writes nothing, would repeat the text of address 6.
void BarcodeStatusTest::readBarcodeClearsTheBufferForEachDevice() {
    ConsoleHarness harness([] {
        fake::SetBarcode(2, "LONGCODE");
        fake::SetBarcode(6, "AB");  // copied without a terminating zero
    });
    Ctarkel_demoDlg& dialog = harness.dialog();
    OpenTestPort();
    SelectLanguage(harness, true);
    // Ticked out of order on purpose: the expected lines come in rising address order, whatever
    // the order of ticking.
    Tick(dialog, {6, 2, 11});  // 11 answers without data
    PressRecord press(harness);
    harness.click(ids::kScanSet);
    QCOMPARE(press.lines(), (QStringList{"ADDRESS: 2 READ BARCODE DATA SUCCESS, DATA: LONGCODE",
                                         "ADDRESS: 6 READ BARCODE DATA SUCCESS, DATA: AB",
                                         "ADDRESS: 11 READ BARCODE DATA SUCCESS, DATA: "}));
}

void BarcodeStatusTest::setReaderModeSendsTheCodeOfTheEntry_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("english");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("lines");
    const QStringList english = {"ADDRESS: 1 SET READ BARCODE SUCCESS", "ADDRESS: 4 SET READ BARCODE FAILED"};
    const QStringList chinese = {"地址为：1 设置条码设置成功", "地址为：4 设置条码设置失败"};
    // The code expected for an entry is 0x31 plus its index, so entry 1 sends 0x32 and entry 5
    // sends 0x36. Languages alternate between rows, and each row expects one success and one
    // failure.
    QTest::addRow("only 1D") << 1 << true << 0x32 << english;
    QTest::addRow("QR again") << 2 << false << 0x33 << chinese;
    QTest::addRow("only QR") << 3 << true << 0x34 << english;
    QTest::addRow("1D again") << 4 << false << 0x35 << chinese;
    QTest::addRow("all again") << 5 << true << 0x36 << english;
}

void BarcodeStatusTest::setReaderModeSendsTheCodeOfTheEntry() {
    QFETCH(int, index);
    QFETCH(bool, english);
    QFETCH(int, code);
    QFETCH(QStringList, lines);
    // The result is set for address 4 alone, so address 1 succeeds, and the failure of one device
    // must not hide the line of the other.
    ConsoleHarness harness([] { fake::SetResult("Tarkel_SetBarcode", 4, TARKEL_ERR_NO_ANSWER); });
    Ctarkel_demoDlg& dialog = harness.dialog();
    const TARKEL_HANDLE port = OpenTestPort();
    SelectLanguage(harness, english);
    Tick(dialog, {4, 1});
    // Must follow SelectLanguage: a language switch puts the list back on the read, and the click
    // would then send no mode at all.
    dialog.m_barcodeModeList.SetCurSel(index);

    PressRecord press(harness);
    harness.click(ids::kScanSet);
    const auto calls = press.calls();
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // two macro arguments.
    QCOMPARE(AddressesOf(calls), (std::vector<int>{1, 4}));
    for (const auto& call : calls) {
        QCOMPARE(call.function, std::string("Tarkel_SetBarcode"));
        QCOMPARE(call.handle, port);
        QCOMPARE(call.args, std::vector<long long>{code});
        QVERIFY(call.replyPassed);
    }
    QCOMPARE(press.lines(), lines);
}

void BarcodeStatusTest::languageSwitchBringsBackTheRead() {
    ConsoleHarness harness([] { fake::SetBarcode(1, "X1"); });
    Ctarkel_demoDlg& dialog = harness.dialog();
    OpenTestPort();
    Tick(dialog, {1});
    // Entry 3 would send a mode. The language switch that follows must undo this choice, so the
    // press reads the barcode instead.
    dialog.m_barcodeModeList.SetCurSel(3);
    SelectLanguage(harness, true);
    PressRecord press(harness);
    harness.click(ids::kScanSet);
    QCOMPARE(AddressesOf(fake::CallsOf("Tarkel_ReadBarcode")), std::vector<int>{1});
    QVERIFY(fake::CallsOf("Tarkel_SetBarcode").empty());
    QCOMPARE(press.lines(), QStringList{"ADDRESS: 1 READ BARCODE DATA SUCCESS, DATA: X1"});
}

void BarcodeStatusTest::nothingTickedSendsNothing() {
    ConsoleHarness harness;
    Ctarkel_demoDlg& dialog = harness.dialog();
    // The port is open, so the lack of calls can only come from having no device ticked.
    OpenTestPort();
    const QStringList labelsBefore = LabelTexts(dialog);
    PressRecord press(harness);
    harness.click(ids::kScanSet);
    // The second press covers the setting branch of the same button, after the first covered the
    // read.
    dialog.m_barcodeModeList.SetCurSel(2);
    harness.click(ids::kScanSet);
    harness.click(ids::kQueryStatus);
    QVERIFY(press.calls().empty());
    QVERIFY(press.lines().isEmpty());
    QCOMPARE(LabelTexts(dialog), labelsBefore);
}

void BarcodeStatusTest::statusQueryLogsAndShowsEachTickedDevice_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("lines");
    QTest::addRow("English") << true
                             << QStringList{"ADDRESS: 3 CHECK SENSOR STATUS SUCCESS",
                                            "ADDRESS: 7 CHECK SENSOR STATUS SUCCESS"};
    QTest::addRow("Chinese") << false << QStringList{"地址为：3 查询传感器状态成功", "地址为：7 查询传感器状态成功"};
}

void BarcodeStatusTest::statusQueryLogsAndShowsEachTickedDevice() {
    QFETCH(bool, english);
    QFETCH(QStringList, lines);
    ConsoleHarness harness([] {
        // Both devices write to the same labels. Their blocks differ in every field, so the labels
        // show which device was written last: 7, after 3.
        fake::SetStatus(3, Block(0, '0', '0', '0', '0', 0));
        fake::SetStatus(7, Block(0x07, '1', '1', '1', '1', 30));
    });
    Ctarkel_demoDlg& dialog = harness.dialog();
    const TARKEL_HANDLE port = OpenTestPort();
    SelectLanguage(harness, english);
    Tick(dialog, {7, 3});

    PressRecord press(harness);
    harness.click(ids::kQueryStatus);
    const auto calls = press.calls();
    QCOMPARE(AddressesOf(calls), (std::vector<int>{3, 7}));
    for (const auto& call : calls) {
        QCOMPARE(call.function, std::string("Tarkel_QueryState"));
        QCOMPARE(call.handle, port);
        QVERIFY(call.replyPassed);
    }
    QCOMPARE(press.lines(), lines);
    if (english) {
        QCOMPARE(LabelTexts(dialog), kAllSetEnglish);
    } else {
        // Two labels stand for the block in Chinese: the time 30 and the occupied channel both
        // come from device 7, as device 3 has 0 for each.
        QCOMPARE(dialog.GetDlgItemText(1058), QString("自动弹卡时间： 30秒"));
        QCOMPARE(dialog.GetDlgItemText(1055), QString("通道内状态：有卡"));
    }
}

void BarcodeStatusTest::failedStatusQueryShowsAZeroedBlock() {
    ConsoleHarness harness([] {
        // Address 3 fills the labels with non-zero values first; if its block were reused for
        // address 7, they would still read as in kAllSetEnglish.
        fake::SetStatus(3, Block(0x07, '1', '1', '1', '1', 30));
        fake::SetResult("Tarkel_QueryState", 7, TARKEL_ERR_NO_ANSWER);
    });
    Ctarkel_demoDlg& dialog = harness.dialog();
    OpenTestPort();
    SelectLanguage(harness, true);
    Tick(dialog, {3, 7});
    PressRecord press(harness);
    harness.click(ids::kQueryStatus);
    QCOMPARE(press.lines(),
             (QStringList{"ADDRESS: 3 CHECK SENSOR STATUS SUCCESS", "ADDRESS: 7 CHECK SENSOR STATUS FAILED"}));
    // The block of address 3 does not survive into the failed query of address 7.
    QCOMPARE(LabelTexts(dialog), kZeroBlockEnglish);
}

void BarcodeStatusTest::showStatusFromAWorkerThread() {
    ConsoleHarness harness;
    Ctarkel_demoDlg& dialog = harness.dialog();
    SelectLanguage(harness, true);
    const StatusBlock block = Block(0x07, '1', '1', '1', '1', 30);
    // Atomic because the worker sets it while this thread polls it. It turns true only after
    // ShowStatus has returned.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        dialog.ShowStatus(block);
        done = true;
    });
    // The worker's label writes run here, on the user-interface thread.
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
    // The join comes before the check because a failed QVERIFY leaves the function at once, and
    // destroying a thread that is still joinable ends the program. It must also come after the
    // wait, since a blocked user-interface thread could not run the label writes.
    worker.join();
    QVERIFY(finished);
    QCOMPARE(LabelTexts(dialog), kAllSetEnglish);
}

// Supplies main() with the application object that the dialog's widgets need before they can be
// created.
QTEST_MAIN(BarcodeStatusTest)
#include "barcode_status_test.moc"
