// The language switch on the whole console: every language-dependent caption
// in both languages, list 1048, and everything a switch must leave alone.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QtTest>
#include <map>
#include <optional>

#include "console_harness.h"
#include "control_ids.h"
#include "globals.h"
#include "log_box_dialog.h"

using tarkel::test::ConsoleHarness;
namespace ids = tarkel::ids;

namespace {

struct RequiredCaption {
    int id;
    const char* english;
    const char* chinese;
};

// The captions the console must show, typed out here independently of the
// caption table the console uses, so that a caption changed there by mistake
// fails here; the address boxes are added from their two patterns below.
const RequiredCaption kRequiredCaptions[] = {
    {1000, "CONNECT", "连接"},
    {1001, "PORT:", "端口号："},
    {1003, "BAUDATE:", "波特率："},
    {1005, "CONNECT", "连接"},
    {1006, "DISCONNECT", "断开"},
    {1007, "RELOAD", "重新加载"},
    {1029, "RESET", "复位"},
    {1030, "MOVE TO FRONT", "移动到前端夹卡位置"},
    {1031, "MOVE TO REAR", "移动到后端夹卡位置"},
    {1032, "SET ENTER READ POS", "设置进卡到读卡位"},
    {1033, "ENABLE ENTER CARD", "允许进卡"},
    {1034, "READ RETAIN COUNT", "获取回收计数"},
    {1035, "RECOVER", "恢复出厂设置"},
    {1036, "CHECK STATUS", "查询状态"},
    {1037, "EJECT CARD", "移动到前端不夹卡位置"},
    {1038, "RETAIN CARD", "移动到回收箱"},
    {1039, "SET ENTER REAR POS", "设置进卡到后端"},
    {1040, "DISABLE ENTER CARD", "禁止进卡"},
    {1041, "CLEAR RETAIN COUNT", "清空回收计数"},
    {1042, "MOVE TO SAN POS", "移动到扫描位"},
    {1043, "SET ADDRESS", "设置地址"},
    {1045, "SET EJECT TIME", "设置自动弹卡时间"},
    {1047, "SCAN/SET", "扫描/设置"},
    {1049, "START", "启动测试"},
    {1050, "STOP", "停止测试"},
    {1095, "SET ENTER PRINT1 POS", "设置进卡到打印1位置"},
    {1096, "MOVE TO PRINTF1 POS", "移动到打印1位置"},
    {1097, "MOVE TO PRINTF2 POS", "移动到打印2位置"},
    {1052, "SENSOR1 STATUS: UNKNOW", "传感器1状态：未知"},
    {1053, "SENSOR2 STATUS: UNKNOW", "传感器2状态：未知"},
    {1054, "SENSOR3 STATUS: UNKNOW", "传感器3状态：未知"},
    {1055, "CHANNEL STATUS: UNKNOW", "通道状态：未知"},
    {1056, "CARD IN POSITION STATUS: UNKNOW", "卡到位状态：未知"},
    {1057, "CARD POSITION: UNKNOW", "卡到位位置：未知"},
    {1058, "AUTO EJECT TIME: ", "自动弹卡时间："},
    {1059, "ENTER CARD STATUS: UNKNOW", "工作状态：未知"},
    {1060, "MACHINE STATUS: UNKNOW", "机器状态：未知"},
    {1063, "SCAN", "扫描"},
    {1071, "MOVE TO FRONT POSITION", "移动到前端夹卡位置"},
    {1079, "EJECT", "前端弹出"},
    {1087, "RETAIN", "回收"},
    {1064, "TOTAL: ", "总次数："},
    {1072, "TOTAL: ", "总次数："},
    {1080, "TOTAL: ", "总次数："},
    {1088, "TOTAL: ", "总次数："},
    {1066, "SUCCESS: ", "成功次数："},
    {1074, "SUCCESS: ", "成功次数："},
    {1082, "SUCCESS: ", "成功次数："},
    {1090, "SUCCESS: ", "成功次数："},
    {1068, "RATE: ", "成功率："},
    {1076, "RATE: ", "成功率："},
    {1084, "RATE: ", "成功率："},
    {1092, "RATE: ", "成功率："},
};

const RequiredCaption kRequiredBarcodeActions[] = {
    {0, "READ BARCODE", "获取条码信息"},
    {1, "SET ONLY READ DCODE", "设置只读一维条码"},
    {2, "RECOVE READ QR CODE", "设置恢复二维条码读取"},
    {3, "SET ONLY READ QRCODE", "设置只读二维条码"},
    {4, "RECOVE READ DCODE", "设置恢复一维条码读取"},
    {5, "RECOVE READ ALL CODE", "设置恢复所有条码读取"},
};

// Identifier -> caption in one language, all 69 controls.
std::map<int, QString> RequiredCaptionsIn(bool english) {
    std::map<int, QString> captions;
    for (const RequiredCaption& c : kRequiredCaptions) {
        captions[c.id] = QString::fromUtf8(english ? c.english : c.chinese);
    }
    for (int n = 0; n < 16; ++n) {
        captions[1012 + n] = english ? QStringLiteral("ADDRESS %1").arg(n) : QStringLiteral("地址为%1设备").arg(n);
    }
    return captions;
}

// What the operator sees of every control with an identifier: its text, check
// state, enabled state, and for lists the items and the selection.
struct ControlView {
    QString text;
    bool checked;
    bool enabled;
    QStringList items;
    int selected;
    bool operator==(const ControlView&) const = default;
};

std::map<int, ControlView> ViewOfEveryControl(ConsoleHarness& console) {
    std::map<int, ControlView> view;
    for (int id = 1000; id <= 1097; ++id) {
        if (console.control(id) == nullptr) {
            continue;
        }
        auto& dialog = console.dialog();
        ControlView v{dialog.GetDlgItemText(id), dialog.IsDlgButtonChecked(id), dialog.IsDlgItemEnabled(id), {}, -1};
        for (int i = 0; i < dialog.ListCount(id); ++i) {
            v.items << dialog.ListItemText(id, i);
        }
        v.selected = dialog.ListGetCurSel(id);
        view[id] = v;
    }
    return view;
}

// A caption's text width in its control's font, and the width the control's
// style draws that text in (whatever is wider is cut).
struct CaptionRoom {
    QString text;
    int textWidth;
    int room;
};

int TextWidth(const QWidget* widget, const QString& text) { return widget->fontMetrics().horizontalAdvance(text); }

std::optional<CaptionRoom> RoomOf(QWidget* widget) {
    QStyle* style = widget->style();
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.text = frame->title();
        option.textAlignment = frame->alignment();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect title = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
        return CaptionRoom{frame->title(), TextWidth(frame, frame->title()), title.intersected(frame->rect()).width()};
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // A trailing blank is never seen, so it cannot be cut.
        const QString visible = label->text().trimmed();
        return CaptionRoom{label->text(), TextWidth(label, visible), label->contentsRect().width()};
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QStyle::SubElement area = qobject_cast<QPushButton*>(button) != nullptr ? QStyle::SE_PushButtonContents
                                        : qobject_cast<QRadioButton*>(button) != nullptr
                                            ? QStyle::SE_RadioButtonContents
                                            : QStyle::SE_CheckBoxContents;
        return CaptionRoom{button->text(), TextWidth(button, button->text()),
                           style->subElementRect(area, &option, button).width()};
    }
    return std::nullopt;
}

// The chosen item of a closed list and the room of its box (the style keeps
// a pixel clear on either side of the edit field).
CaptionRoom ChosenItemRoom(QComboBox* list) {
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.currentText = list->currentText();
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
    return CaptionRoom{list->currentText(), TextWidth(list, list->currentText()), field.width() - 2};
}

int PixelSize(const QFont& font) { return QFontInfo(font).pixelSize(); }

// The dark pixels of a widget's picture: the ink of its text.
int InkOf(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    }
    return ink;
}

// Nothing of a label's text is cut off at its edges, above or below
// included: a copy of the label with 20 pixels to spare on every side shows
// as much ink. (The copy places the text the same way, to the whole pixel.)
bool InkIsInside(QLabel* label) {
    QLabel roomy(label->text());
    roomy.setFont(label->font());
    roomy.setAlignment(label->alignment());
    roomy.resize(label->size() + QSize(40, 40));
    if (label->alignment() & Qt::AlignRight) roomy.setIndent(20);
    return InkOf(label) == InkOf(&roomy);
}

// Every caption the console shows (frames, labels, buttons) is whole: none
// is wider than the room its control's style draws it in. A control shows
// its caption smaller than the dialog's font only when it needs to, and
// never below three quarters of it. A closed list draws its chosen item
// smaller in the same way, and one too long even at three quarters ends in
// an ellipsis and is whole in the list's tool tip; the list itself keeps the
// dialog's font for its opened items.
void CheckEveryTextIsWhole(Ctarkel_demoDlg& dialog) {
    const int fullSize = PixelSize(dialog.font());
    QFont smallest = dialog.font();
    smallest.setPixelSize(fullSize * 3 / 4);
    for (QComboBox* list : dialog.findChildren<QComboBox*>()) {
        const CaptionRoom chosen = ChosenItemRoom(list);
        const bool wholeWhenSmallest = QFontMetrics(smallest).horizontalAdvance(chosen.text) <= chosen.room;
        const QString where = QStringLiteral("%1 \"%2\"").arg(list->objectName(), chosen.text);
        QVERIFY2(PixelSize(list->font()) == fullSize, qPrintable(where));
        QVERIFY2(list->toolTip() == (wholeWhenSmallest ? QString() : chosen.text), qPrintable(where));
    }
    int checked = 0;
    for (QWidget* widget : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const std::optional<CaptionRoom> caption = RoomOf(widget);
        if (!caption || caption->text.trimmed().isEmpty()) continue;
        ++checked;
        const QString where = QStringLiteral("%1 \"%2\" (%3 px for %4 px of text)")
                                  .arg(widget->objectName(), caption->text)
                                  .arg(caption->room)
                                  .arg(caption->textWidth);
        QVERIFY2(caption->textWidth <= caption->room, qPrintable(where));
        const int size = PixelSize(widget->font());
        QVERIFY2(size <= fullSize && 4 * size >= 3 * fullSize, qPrintable(where));
        // A text with ample room at the dialog's font is not made smaller.
        const int atFullSize = QFontMetrics(dialog.font()).horizontalAdvance(caption->text.trimmed());
        if (atFullSize + 2 * fullSize <= caption->room) QVERIFY2(size == fullSize, qPrintable(where));
        if (auto* label = qobject_cast<QLabel*>(widget)) QVERIFY2(InkIsInside(label), qPrintable(where));
    }
    QVERIFY(checked > 69);
}

// The longest texts the status labels can show: every byte an undefined
// value with three digits.
StatusBlock LongestStatusBlock() {
    StatusBlock block{};
    block.sensors = 0xFF;
    block.cardInPosition = 0xFF;
    block.enterCardState = 0xFF;
    block.machineState = 0xFF;
    block.cardPosition = 0xFF;
    block.autoEjectTime = 0xFF;
    return block;
}

}  // namespace

class CaptionsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { tarkel::test::ResetProcessState(); }
    void everyCaptionInBothLanguages_data();
    void everyCaptionInBothLanguages();
    void freshStartIsChinese();
    void clickOnTheLanguageInForceAppliesItAgain_data();
    void clickOnTheLanguageInForceAppliesItAgain();
    void barcodeListNeverHoldsMoreThanSixItems();
    void switchTouchesOnlyCaptionsStatusAndList1048();
    void appendLogWritesTheLogBoxInAnyLanguage();
    void everyTextIsWholeInBothLanguages_data();
    void everyTextIsWholeInBothLanguages();
};

void CaptionsTest::everyCaptionInBothLanguages_data() {
    QTest::addColumn<int>("flag");
    QTest::newRow("English") << 1;
    QTest::newRow("Chinese") << 0;
}

// One pass over the whole table: every control of the caption table, dirtied
// first (as a status query dirties the status labels), shows its required text
// after the switch, and list 1048 holds the six actions of that language.
void CaptionsTest::everyCaptionInBothLanguages() {
    QFETCH(int, flag);
    ConsoleHarness console;
    auto& dialog = console.dialog();
    const auto required = RequiredCaptionsIn(flag != 0);
    QCOMPARE(int(required.size()), 69);
    for (const auto& [id, text] : required) {
        dialog.SetDlgItemText(id, QStringLiteral("stale %1").arg(id));
    }
    dialog.ListSetCurSel(ids::kBarcodeModeList, 3);

    dialog.ApplyLanguage(flag);

    QCOMPARE(g_english.load(), flag);
    for (const auto& [id, text] : required) {
        QVERIFY2(console.control(id) != nullptr, qPrintable(QString::number(id)));
        QCOMPARE(dialog.GetDlgItemText(id), text);
    }
    QCOMPARE(dialog.ListCount(ids::kBarcodeModeList), 6);
    for (const RequiredCaption& item : kRequiredBarcodeActions) {
        QCOMPARE(dialog.ListItemText(ids::kBarcodeModeList, item.id),
                 QString::fromUtf8(flag != 0 ? item.english : item.chinese));
    }
    QCOMPARE(dialog.ListGetCurSel(ids::kBarcodeModeList), 0);
    QCOMPARE(dialog.ControlAs<QComboBox>(ids::kBarcodeModeList)->currentText(),
             QString::fromUtf8(flag != 0 ? "READ BARCODE" : "获取条码信息"));
}

void CaptionsTest::freshStartIsChinese() {
    ConsoleHarness console;
    const auto chinese = RequiredCaptionsIn(false);
    for (const auto& [id, text] : chinese) {
        QCOMPARE(console.dialog().GetDlgItemText(id), text);
    }
    QCOMPARE(g_english.load(), 0);
    QVERIFY(console.dialog().IsDlgButtonChecked(ids::kChinese));
    QCOMPARE(console.dialog().ListItemText(ids::kBarcodeModeList, 0), QStringLiteral("获取条码信息"));
}

void CaptionsTest::clickOnTheLanguageInForceAppliesItAgain_data() {
    QTest::addColumn<int>("radio");
    QTest::addColumn<QString>("unknownSensor1");
    QTest::newRow("English again") << ids::kEnglish << QStringLiteral("SENSOR1 STATUS: UNKNOW");
    QTest::newRow("Chinese again") << ids::kChinese << QStringLiteral("传感器1状态：未知");
}

// A click on the radio button of the language already in force is not
// ignored: list 1048 goes back to its first action and a decoded status
// label back to its not-yet-read text.
void CaptionsTest::clickOnTheLanguageInForceAppliesItAgain() {
    QFETCH(int, radio);
    QFETCH(QString, unknownSensor1);
    ConsoleHarness console;
    auto& dialog = console.dialog();
    console.click(radio);
    dialog.ListSetCurSel(ids::kBarcodeModeList, 3);
    dialog.SetDlgItemText(ids::kSensor1, QStringLiteral("SENSOR1 STATUS: HAVE CARD"));

    console.click(radio);

    QCOMPARE(dialog.ListGetCurSel(ids::kBarcodeModeList), 0);
    QCOMPARE(dialog.ListCount(ids::kBarcodeModeList), 6);
    QCOMPARE(dialog.GetDlgItemText(ids::kSensor1), unknownSensor1);
    QCOMPARE(g_english.load(), radio == ids::kEnglish ? 1 : 0);
    QVERIFY(dialog.IsDlgButtonChecked(radio));
}

void CaptionsTest::barcodeListNeverHoldsMoreThanSixItems() {
    ConsoleHarness console;
    const int clicks[] = {ids::kEnglish, ids::kEnglish, ids::kChinese, ids::kEnglish, ids::kChinese, ids::kChinese};
    for (int round = 0; round < 20; ++round) {
        for (int radio : clicks) {
            console.click(radio);
            QCOMPARE(console.dialog().ListCount(ids::kBarcodeModeList), 6);
            QCOMPARE(console.dialog().ListGetCurSel(ids::kBarcodeModeList), 0);
            QCOMPARE(g_english.load(), radio == ids::kEnglish ? 1 : 0);
        }
    }
}

// Between two switches, only the captions of the table and list 1048 may
// differ; every selection, tick, enabled state, counter, the log and the title
// stay as the operator left them.
void CaptionsTest::switchTouchesOnlyCaptionsStatusAndList1048() {
    ConsoleHarness console;
    auto& dialog = console.dialog();
    // The operator's state: some choices in every list, ticks, counters, log.
    for (int list : {ids::kPortList, ids::kBaudList}) {
        if (dialog.ListCount(list) < 2) {
            dialog.ListInsert(list, dialog.ListCount(list), QStringLiteral("A"));
            dialog.ListInsert(list, dialog.ListCount(list), QStringLiteral("B"));
        }
        dialog.ListSetCurSel(list, 1);
    }
    dialog.ListSetCurSel(ids::kAddressList, 10);
    dialog.ListSetCurSel(ids::kEjectTimeList, 42);
    dialog.EnableDlgItem(ids::AddressBox(3), true);
    dialog.CheckDlgButton(ids::AddressBox(3), true);
    dialog.CheckDlgButton(ids::CycleOption(0), false);
    dialog.CheckDlgButton(ids::CycleOption(3), true);
    dialog.SetDlgItemText(ids::CycleTotal(1), QStringLiteral("17"));
    dialog.SetDlgItemText(ids::CycleRate(1), QStringLiteral("52%"));
    dialog.AppendLog(QStringLiteral("a line before the switch"));
    dialog.ListSetCurSel(ids::kBarcodeModeList, 2);
    const auto before = ViewOfEveryControl(console);
    const QString title = dialog.windowTitle();

    for (int radio : {ids::kEnglish, ids::kEnglish, ids::kChinese}) {
        console.click(radio);
        const auto after = ViewOfEveryControl(console);
        const auto captions = RequiredCaptionsIn(radio == ids::kEnglish);
        QCOMPARE(after.size(), before.size());
        for (const auto& [id, view] : before) {
            ControlView expected = view;
            if (captions.count(id)) {
                expected.text = captions.at(id);
            }
            if (id == ids::kBarcodeModeList) {
                expected = after.at(id);  // rebuilt; checked by its own tests
            }
            if (id == ids::kChinese || id == ids::kEnglish) {
                expected.checked = (id == radio);  // the radio buttons check themselves
            }
            QVERIFY2(after.at(id) == expected, qPrintable(QStringLiteral("control %1").arg(id)));
        }
        QCOMPARE(dialog.windowTitle(), title);
        QCOMPARE(console.logLines(), QStringList({QStringLiteral("a line before the switch")}));
    }
}

// The console's AppendLog is the event log on box 1094; a language switch
// translates nothing already in it.
void CaptionsTest::appendLogWritesTheLogBoxInAnyLanguage() {
    tarkel::test::FixedClock clock({14, 3, 7, 215});
    ConsoleHarness console;
    auto& dialog = console.dialog();
    dialog.AppendLog(QStringLiteral("地址：1复位成功"));
    console.click(ids::kEnglish);
    dialog.AppendLog(QStringLiteral("ADDRESS: 1 RESET SUCCESS"));

    QCOMPARE(dialog.ControlAs<QPlainTextEdit>(ids::kLog)->toPlainText(),
             QStringLiteral("14:03:07:215：地址：1复位成功\n14:03:07:215：ADDRESS: 1 RESET SUCCESS\n"));
}

void CaptionsTest::everyTextIsWholeInBothLanguages_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("flag");
    for (const char* style : {"Fusion", "Windows"}) {
        QTest::addRow("%s, English", style) << QString::fromLatin1(style) << 1;
        QTest::addRow("%s, Chinese", style) << QString::fromLatin1(style) << 0;
    }
}

// Every caption of both languages, every item of list 1048 when chosen, and
// the longest decoded status texts, each measured against its control, under
// Qt's own two styles.
void CaptionsTest::everyTextIsWholeInBothLanguages() {
    QFETCH(QString, style);
    QFETCH(int, flag);
    tarkel::test::StyleForTest styleForTest(style);
    ConsoleHarness console;
    auto& dialog = console.dialog();
    // The other language first: a text made smaller there must not stay so.
    dialog.ApplyLanguage(flag != 0 ? 0 : 1);
    dialog.ApplyLanguage(flag);

    CheckEveryTextIsWhole(dialog);
    if (QTest::currentTestFailed()) return;
    // What a switch leaves chosen in list 1048 is shown whole.
    QVERIFY(dialog.ControlAs<QComboBox>(ids::kBarcodeModeList)->toolTip().isEmpty());
    for (int position = 1; position < dialog.ListCount(ids::kBarcodeModeList); ++position) {
        dialog.ListSetCurSel(ids::kBarcodeModeList, position);
        CheckEveryTextIsWhole(dialog);
        if (QTest::currentTestFailed()) return;
    }
    dialog.ShowStatus(LongestStatusBlock());
    QVERIFY(dialog.GetDlgItemText(ids::kCardInPosition).contains(QStringLiteral("255")));
    CheckEveryTextIsWhole(dialog);
}

QTEST_MAIN(CaptionsTest)
#include "captions_test.moc"
