// The console's shell and layout: the state a fresh start leaves, the controls
// of layout 102, the start-up order, the keyboard, the system menu's About
// entry, the title, resizing and the hand-over from other threads.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <thread>

#include "about_box.h"
#include "about_dlg.h"
#include "caption_table.h"
#include "console_harness.h"
#include "control_ids.h"
#include "dialog_units.h"
#include "globals.h"
#include "layout_console.h"
#include "system_menu.h"
#include "window_entries.h"

using tarkel::test::ConsoleHarness;
using tarkel::ui::ControlKind;
namespace ids = tarkel::ids;

namespace {

const QString kChineseTitle = QString::fromUtf8("tarkel系列测试工具 v20260527");

// The widget class each control kind is built as.
bool IsOfKind(QWidget* widget, ControlKind kind) {
    switch (kind) {
        case ControlKind::GroupBox: return qobject_cast<QGroupBox*>(widget) != nullptr;
        case ControlKind::Label:
        case ControlKind::Icon: return qobject_cast<QLabel*>(widget) != nullptr;
        case ControlKind::PushButton: return qobject_cast<QPushButton*>(widget) != nullptr;
        case ControlKind::CheckBox: return qobject_cast<QCheckBox*>(widget) != nullptr;
        case ControlKind::RadioButton: return qobject_cast<QRadioButton*>(widget) != nullptr;
        case ControlKind::DropDownList: return qobject_cast<QComboBox*>(widget) != nullptr;
        case ControlKind::ReadOnlyEdit: return qobject_cast<QLineEdit*>(widget) != nullptr;
        case ControlKind::LogBox: return qobject_cast<QPlainTextEdit*>(widget) != nullptr;
    }
    return false;
}

const tarkel::ui::ControlEntry* FindEntry(int id) {
    for (const auto& entry : tarkel::ui::ConsoleLayout().controls) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

// The About box opener the masking tests install: counts, opens nothing.
std::atomic<int> g_aboutOpened{0};
void CountAboutBox(QWidget*) { ++g_aboutOpened; }

// What a fresh console shows in a control; unset fields are not checked.
struct StartState {
    int id;
    bool enabled;
    std::optional<bool> checked;
    std::optional<const char*> text;
};

std::vector<StartState> FreshStartTable() {
    std::vector<StartState> table = {
        {ids::kConnect, true, {}, {}},          {ids::kDisconnect, false, {}, {}},
        {ids::kReload, true, {}, {}},           {ids::kChinese, true, true, {}},
        {ids::kEnglish, true, false, {}},       {ids::kStartTest, true, {}, {}},
        {ids::kStopTest, false, {}, {}},        {ids::CycleOption(0), true, true, {}},
        {ids::CycleOption(1), true, true, {}},  {ids::CycleOption(2), true, true, {}},
        {ids::CycleOption(3), true, false, {}},
    };
    for (int n = 0; n < ids::kAddressCount; ++n) table.push_back({ids::AddressBox(n), false, false, {}});
    for (int row = 0; row < ids::kCycleRowCount; ++row) {
        table.push_back({ids::CycleTotal(row), true, {}, "0"});
        table.push_back({ids::CycleSuccess(row), true, {}, "0"});
        table.push_back({ids::CycleRate(row), true, {}, "100%"});
    }
    // No command button waits for a connection.
    for (int id : {1029, 1030, 1031, 1032, 1033, 1034, 1035, 1036, 1037, 1038,
                   1039, 1040, 1041, 1042, 1043, 1045, 1047, 1095, 1096, 1097}) {
        table.push_back({id, true, {}, {}});
    }
    return table;
}

// Every control of layout 102, typed out here independently of the layout
// table the console is built from, so that an edit of that table which moves,
// resizes, retypes, drops or adds a control fails here: identifier, kind,
// place and size in dialog units. A drop-down list's height is that of its
// opened list.
struct RequiredControl {
    int id;
    ControlKind kind;
    int x, y, width, height;
};

constexpr ControlKind kFrame = ControlKind::GroupBox;
constexpr ControlKind kLabel = ControlKind::Label;
constexpr ControlKind kList = ControlKind::DropDownList;
constexpr ControlKind kButton = ControlKind::PushButton;
constexpr ControlKind kCheck = ControlKind::CheckBox;
constexpr ControlKind kRadio = ControlKind::RadioButton;
constexpr ControlKind kEdit = ControlKind::ReadOnlyEdit;

const RequiredControl kRequiredLayout[] = {
    // connection and language groups
    {1000, kFrame, 6, 2, 417, 37},
    {1001, kLabel, 14, 17, 39, 8},
    {1002, kList, 55, 16, 48, 97},
    {1003, kLabel, 124, 17, 39, 8},
    {1004, kList, 165, 16, 48, 97},
    {1005, kButton, 241, 15, 50, 14},
    {1006, kButton, 299, 15, 50, 14},
    {1007, kButton, 358, 15, 50, 14},
    {1008, kFrame, 423, 2, 134, 37},
    {1009, kRadio, 429, 18, 59, 10},
    {1010, kRadio, 495, 18, 57, 10},
    // address group
    {1011, kFrame, 6, 34, 551, 53},
    {1012, kCheck, 30, 47, 50, 10},
    {1013, kCheck, 95, 47, 50, 10},
    {1014, kCheck, 160, 47, 50, 10},
    {1015, kCheck, 225, 47, 50, 10},
    {1016, kCheck, 290, 47, 50, 10},
    {1017, kCheck, 355, 47, 50, 10},
    {1018, kCheck, 420, 47, 50, 10},
    {1019, kCheck, 485, 47, 50, 10},
    {1020, kCheck, 30, 65, 50, 10},
    {1021, kCheck, 95, 65, 50, 10},
    {1022, kCheck, 160, 65, 57, 10},
    {1023, kCheck, 225, 65, 60, 10},
    {1024, kCheck, 290, 65, 59, 10},
    {1025, kCheck, 355, 65, 60, 10},
    {1026, kCheck, 420, 65, 60, 10},
    {1027, kCheck, 485, 65, 64, 10},
    // command group
    {1028, kFrame, 6, 82, 551, 121},
    {1029, kButton, 20, 91, 71, 22},
    {1030, kButton, 94, 91, 71, 22},
    {1031, kButton, 168, 91, 71, 22},
    {1032, kButton, 242, 91, 71, 22},
    {1033, kButton, 316, 91, 71, 22},
    {1034, kButton, 390, 91, 71, 22},
    {1035, kButton, 464, 91, 71, 22},
    {1036, kButton, 20, 119, 71, 22},
    {1037, kButton, 94, 119, 71, 22},
    {1038, kButton, 168, 119, 71, 22},
    {1039, kButton, 242, 119, 71, 22},
    {1040, kButton, 316, 119, 71, 22},
    {1041, kButton, 390, 119, 71, 22},
    {1042, kButton, 464, 119, 71, 22},
    {1043, kButton, 20, 148, 71, 22},
    {1044, kList, 93, 152, 35, 100},
    {1045, kButton, 129, 148, 71, 22},
    {1046, kList, 202, 152, 35, 88},
    {1047, kButton, 249, 148, 71, 22},
    {1048, kList, 321, 152, 67, 110},
    {1049, kButton, 390, 148, 71, 22},
    {1050, kButton, 464, 148, 71, 22},
    {1095, kButton, 20, 177, 71, 22},
    {1096, kButton, 94, 177, 71, 22},
    {1097, kButton, 168, 177, 71, 22},
    // status group
    {1051, kFrame, 6, 208, 551, 60},
    {1052, kLabel, 13, 219, 174, 8},
    {1053, kLabel, 193, 219, 174, 8},
    {1054, kLabel, 376, 219, 174, 8},
    {1055, kLabel, 13, 235, 174, 8},
    {1056, kLabel, 193, 235, 174, 8},
    {1057, kLabel, 376, 235, 174, 8},
    {1058, kLabel, 13, 251, 174, 8},
    {1059, kLabel, 193, 251, 174, 8},
    {1060, kLabel, 376, 251, 174, 8},
    // cycle-test group and its four rows
    {1061, kFrame, 6, 263, 551, 81},
    {1062, kFrame, 6, 263, 551, 24},
    {1063, kCheck, 14, 272, 82, 10},
    {1064, kLabel, 164, 273, 28, 8},
    {1065, kEdit, 194, 270, 32, 14},
    {1066, kLabel, 324, 273, 35, 8},
    {1067, kEdit, 360, 270, 32, 14},
    {1068, kLabel, 487, 273, 28, 8},
    {1069, kEdit, 517, 270, 32, 14},
    {1070, kFrame, 6, 282, 551, 24},
    {1071, kCheck, 14, 291, 124, 10},
    {1072, kLabel, 164, 292, 28, 8},
    {1073, kEdit, 194, 289, 32, 14},
    {1074, kLabel, 324, 292, 35, 8},
    {1075, kEdit, 360, 289, 32, 14},
    {1076, kLabel, 487, 292, 28, 8},
    {1077, kEdit, 517, 289, 32, 14},
    {1078, kFrame, 6, 301, 551, 24},
    {1079, kCheck, 14, 310, 82, 10},
    {1080, kLabel, 164, 311, 28, 8},
    {1081, kEdit, 194, 308, 32, 14},
    {1082, kLabel, 324, 311, 35, 8},
    {1083, kEdit, 360, 308, 32, 14},
    {1084, kLabel, 487, 311, 28, 8},
    {1085, kEdit, 517, 308, 32, 14},
    {1086, kFrame, 6, 320, 551, 24},
    {1087, kCheck, 14, 329, 112, 10},
    {1088, kLabel, 164, 330, 28, 8},
    {1089, kEdit, 194, 327, 32, 14},
    {1090, kLabel, 324, 330, 35, 8},
    {1091, kEdit, 360, 327, 32, 14},
    {1092, kLabel, 487, 330, 28, 8},
    {1093, kEdit, 517, 327, 32, 14},
    // log
    {1094, ControlKind::LogBox, 6, 347, 551, 104},
};

// The tab stops in tab order, typed out independently of the layout table so
// that a control created out of order fails here: identifiers ascending,
// frames, labels and the radio buttons left out, 1095 to 1097 after the log
// box.
const int kRequiredTabOrder[] = {
    1002, 1004, 1005, 1006, 1007, 1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020, 1021, 1022,
    1023, 1024, 1025, 1026, 1027, 1029, 1030, 1031, 1032, 1033, 1034, 1035, 1036, 1037, 1038, 1039,
    1040, 1041, 1042, 1043, 1044, 1045, 1046, 1047, 1048, 1049, 1050, 1063, 1065, 1067, 1069, 1071,
    1073, 1075, 1077, 1079, 1081, 1083, 1085, 1087, 1089, 1091, 1093, 1094, 1095, 1096, 1097,
};

// The controls that start disabled, so the Tab key passes them by.
bool StartsDisabled(int id) {
    return id == ids::kDisconnect || id == ids::kStopTest ||
           (id >= ids::AddressBox(0) && id <= ids::AddressBox(ids::kAddressCount - 1));
}

// Where the Tab key takes the focus, starting in `first`, until it comes
// back there (or has gone round more often than there are controls).
QList<int> TabChainFrom(Ctarkel_demoDlg& dialog, int first) {
    QList<int> chain;
    QWidget* start = dialog.Control(first);
    dialog.activateWindow();
    start->setFocus(Qt::TabFocusReason);
    QWidget* focused = start;
    do {
        chain << focused->objectName().toInt();
        QTest::keyClick(focused, Qt::Key_Tab);
        focused = dialog.focusWidget();
    } while (focused != nullptr && focused != start && chain.size() <= 200);
    return chain;
}
}  // namespace

class ConsoleCoreTest : public QObject {
    Q_OBJECT

private slots:
    void freshStartState();
    void addressAndEjectTimeLists();
    void everyControlBuiltFromTheLayout();
    void layoutFollowsIdentifierArithmetic();
    void layoutMatchesTheRequiredTable();
    void tabKeyFollowsTheRequiredOrder();
    void dialogUnitsToPixels_data();
    void dialogUnitsToPixels();
    void baseUnitsAreMeasuredAsWindowsDoes_data();
    void baseUnitsAreMeasuredAsWindowsDoes();
    void consoleFontIsALatinFaceWithChineseByFallback();
    void openedListsHoldTheirLayoutHeights_data();
    void openedListsHoldTheirLayoutHeights();
    void initDialogOrder();
    void noDefaultButton();
    void keyboardEndsOrPresses_data();
    void keyboardEndsOrPresses();
    void closeBoxEndsConsole();
    void systemMenuHasTheAboutEntryAfterASeparator();
    void aboutMasking();
    void realAboutBoxOpensAndCloses();
    void titleStaysChineseAfterEnglish();
    void resizingMovesNoControl();
    void workerOperationsHopToUiThread();
    void workerRefusedOnceClosing();
};

void ConsoleCoreTest::freshStartState() {
    ConsoleHarness console;
    for (const StartState& expected : FreshStartTable()) {
        const QString where = QStringLiteral("control %1").arg(expected.id);
        QWidget* widget = console.control(expected.id);
        QVERIFY2(widget != nullptr, qPrintable(where));
        QCOMPARE(console.dialog().IsDlgItemEnabled(expected.id), expected.enabled);
        if (expected.checked) QCOMPARE(console.dialog().IsDlgButtonChecked(expected.id), *expected.checked);
        if (expected.text) QCOMPARE(console.dialog().GetDlgItemText(expected.id), QString::fromUtf8(*expected.text));
    }
    QCOMPARE(console.dialog().focusWidget(), console.control(ids::kPortList));
}

void ConsoleCoreTest::addressAndEjectTimeLists() {
    ConsoleHarness console;
    auto& dlg = console.dialog();
    QCOMPARE(dlg.ListCount(ids::kAddressList), 16);
    const QStringList hexDigits = QStringLiteral("0 1 2 3 4 5 6 7 8 9 A B C D E F").split(' ');
    for (int n = 0; n < 16; ++n) QCOMPARE(dlg.ListItemText(ids::kAddressList, n), QStringLiteral("0") + hexDigits[n]);
    QCOMPARE(dlg.ListGetCurSel(ids::kAddressList), 0);

    QCOMPARE(dlg.ListCount(ids::kEjectTimeList), 60);
    for (int s = 0; s < 60; ++s) QCOMPARE(dlg.ListItemText(ids::kEjectTimeList, s), QString::number(s));
    QCOMPARE(dlg.ListGetCurSel(ids::kEjectTimeList), 5);

    // Both lists are pick-only and keep the insertion order.
    for (int id : {ids::kPortList, ids::kBaudList, ids::kAddressList, ids::kEjectTimeList, ids::kBarcodeModeList}) {
        auto* list = dlg.ControlAs<QComboBox>(id);
        QVERIFY(list != nullptr);
        QVERIFY(!list->isEditable());
    }
}

void ConsoleCoreTest::everyControlBuiltFromTheLayout() {
    ConsoleHarness console;
    auto& dlg = console.dialog();
    int identified = 0;
    for (const auto& entry : tarkel::ui::ConsoleLayout().controls) {
        if (entry.id < 0) continue;
        ++identified;
        const QString name = QString::number(entry.id);
        QWidget* widget = dlg.findChild<QWidget*>(name);
        QVERIFY2(widget != nullptr && widget == dlg.Control(entry.id), qPrintable(name));
        QVERIFY2(IsOfKind(widget, entry.kind), qPrintable(name));
        const QRect expected = dlg.MapDialogRect(entry.x, entry.y, entry.width, entry.height);
        const QRect actual = widget->geometry();
        if (entry.kind == ControlKind::DropDownList) {
            // The height in the table is the opened list's.
            QCOMPARE(QRect(actual.topLeft(), QSize(actual.width(), expected.height())), expected);
        } else {
            QCOMPARE(actual, expected);
        }
    }
    QCOMPARE(identified, 98);
    QCOMPARE(dlg.size(), dlg.MapDialogRect(0, 0, 563, 455).size());

    auto* log = dlg.ControlAs<QPlainTextEdit>(ids::kLog);
    QVERIFY(log->isReadOnly());
    QVERIFY(log->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    QCOMPARE(log->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(dlg.ControlAs<QLineEdit>(ids::CycleRate(0))->isReadOnly());
    QVERIFY(dlg.ControlAs<QLabel>(ids::kPortLabel)->alignment().testFlag(Qt::AlignRight));
}

// The rows the identifiers are computed from sit where their formulas say.
void ConsoleCoreTest::layoutFollowsIdentifierArithmetic() {
    const int secondRowWidths[] = {50, 50, 57, 60, 59, 60, 60, 64};
    for (int n = 0; n < 16; ++n) {
        const auto* box = FindEntry(ids::AddressBox(n));
        QVERIFY(box != nullptr && box->kind == ControlKind::CheckBox);
        QCOMPARE(box->x, 30 + 65 * (n % 8));
        QCOMPARE(box->y, n < 8 ? 47 : 65);
        QCOMPARE(box->width, n < 8 ? 50 : secondRowWidths[n - 8]);
    }
    const int optionWidths[] = {82, 124, 82, 112};
    for (int r = 0; r < 4; ++r) {
        const int y0 = 263 + 19 * r;
        QCOMPARE(FindEntry(ids::CycleRowFrame(r))->y, y0);
        QCOMPARE(FindEntry(ids::CycleOption(r))->y, y0 + 9);
        QCOMPARE(FindEntry(ids::CycleOption(r))->width, optionWidths[r]);
        for (int box : {ids::CycleTotal(r), ids::CycleSuccess(r), ids::CycleRate(r)}) {
            QCOMPARE(FindEntry(box)->kind, ControlKind::ReadOnlyEdit);
            QCOMPARE(FindEntry(box)->y, y0 + 7);
        }
    }
    const int statusColumns[] = {13, 193, 376};
    const int statusRows[] = {219, 235, 251};
    for (int i = 0; i < 9; ++i) {
        const auto* label = FindEntry(ids::kSensor1 + i);
        QCOMPARE(QPoint(label->x, label->y), QPoint(statusColumns[i % 3], statusRows[i / 3]));
    }
    // Tab order: identifiers ascending, so 1095..1097 follow the log box.
    const auto order = tarkel::ui::ConsoleLayout().tabOrder;
    QCOMPARE(order.front(), ids::kPortList);
    QVERIFY(std::is_sorted(order.begin(), order.end()));
    QVERIFY(std::find(order.begin(), order.end(), ids::kChinese) == order.end());
    QCOMPARE(order.back(), ids::kMoveToPrint2Pos);
}

// Every control sits where the independent table above puts it, in pixels of
// the console's own dialog units; no control is missing and none is extra.
void ConsoleCoreTest::layoutMatchesTheRequiredTable() {
    ConsoleHarness console;
    auto& dlg = console.dialog();
    QCOMPARE(dlg.size(), dlg.MapDialogRect(0, 0, 563, 455).size());
    std::set<int> required;
    for (const RequiredControl& c : kRequiredLayout) {
        const QString name = QString::number(c.id);
        required.insert(c.id);
        QWidget* widget = dlg.Control(c.id);
        QVERIFY2(widget != nullptr, qPrintable(name));
        QVERIFY2(IsOfKind(widget, c.kind), qPrintable(name));
        const QRect expected = dlg.MapDialogRect(c.x, c.y, c.width, c.height);
        const QRect actual = widget->geometry();
        if (c.kind == kList) {
            // Closed, a list is as high as its font needs; its required
            // height is checked on the opened list.
            QCOMPARE(QRect(actual.topLeft(), QSize(actual.width(), expected.height())), expected);
        } else {
            QCOMPARE(actual, expected);
        }
    }
    QCOMPARE(required.size(), std::size_t{98});
    for (int id = 900; id < 1200; ++id) {
        if (!required.count(id)) QVERIFY2(dlg.Control(id) == nullptr, qPrintable(QString::number(id)));
    }
    // The seconds unit of list 1046 has no identifier.
    QLabel* seconds = nullptr;
    for (QLabel* label : dlg.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("*s")) seconds = label;
    }
    QVERIFY(seconds != nullptr);
    QCOMPARE(seconds->geometry(), dlg.MapDialogRect(240, 155, 8, 8));
}

// The real focus chain: Tab from the port list walks the required tab
// order and comes back to the port list, at start (disabled controls passed
// by) and with every control enabled.
void ConsoleCoreTest::tabKeyFollowsTheRequiredOrder() {
    ConsoleHarness console;
    auto& dlg = console.dialog();
    QCOMPARE(dlg.focusWidget(), console.control(ids::kPortList));

    QList<int> atStart;
    for (int id : kRequiredTabOrder) {
        if (!StartsDisabled(id)) atStart << id;
    }
    QCOMPARE(TabChainFrom(dlg, ids::kPortList), atStart);

    for (int id : kRequiredTabOrder) dlg.EnableDlgItem(id, true);
    QCOMPARE(TabChainFrom(dlg, ids::kPortList), QList<int>(std::begin(kRequiredTabOrder), std::end(kRequiredTabOrder)));
}

void ConsoleCoreTest::dialogUnitsToPixels_data() {
    QTest::addColumn<QSize>("base");
    QTest::addColumn<QRect>("units");
    QTest::addColumn<QRect>("pixels");
    // Base units 6 x 13 are those of 8-point MS Shell Dlg at 96 dpi.
    QTest::newRow("console") << QSize(6, 13) << QRect(0, 0, 563, 455) << QRect(0, 0, 845, 739);
    QTest::newRow("halves round up") << QSize(6, 13) << QRect(1, 4, 1, 4) << QRect(2, 7, 1, 6);
    QTest::newRow("edges map on their own") << QSize(7, 15) << QRect(3, 3, 3, 3) << QRect(5, 6, 6, 5);
}

void ConsoleCoreTest::dialogUnitsToPixels() {
    QFETCH(QSize, base);
    QFETCH(QRect, units);
    QFETCH(QRect, pixels);
    QCOMPARE(tarkel::ui::DialogUnitsToPixels(base, units.x(), units.y(), units.width(), units.height()), pixels);
}

// Title and About entry before the library's log is switched on; the log
// before the 30 port probes; the initial state only after the probes.
void ConsoleCoreTest::baseUnitsAreMeasuredAsWindowsDoes_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");
    QTest::addColumn<QSize>("base");
    // At 96 dpi. Horizontal: the 52 letters A-Z a-z together, w, give
    // (w / 26 + 1) / 2. Vertical: the Windows ascent and descent of the font
    // file, each scaled to the whole pixels per em and rounded.
    // Liberation Sans (2048 units per em, 1854 + 434) at 12 px: 364 px of
    // letters, 10.86 + 2.54 -> 11 + 3.
    QTest::newRow("Liberation Sans 9 pt") << "Liberation Sans" << 9 << QSize(7, 14);
    // At 11 px (8 pt is 10.67 px, asked for as 11): 333 px, 9.96 + 2.33 -> 10 + 2.
    QTest::newRow("Liberation Sans 8 pt") << "Liberation Sans" << 8 << QSize(6, 12);
    // Noto Sans CJK SC (1000 units, 1160 + 288) at 12 px: 361 px, 13.92 + 3.46 -> 14 + 3.
    QTest::newRow("Noto Sans CJK SC 9 pt") << "Noto Sans CJK SC" << 9 << QSize(7, 17);
}

void ConsoleCoreTest::baseUnitsAreMeasuredAsWindowsDoes() {
    QFETCH(QString, family);
    QFETCH(int, points);
    QFETCH(QSize, base);
    QFont font(family);
    font.setPointSize(points);
    if (QFontInfo(font).family() != family) QSKIP("font not installed");
    QCOMPARE(tarkel::ui::DialogBaseUnits(font), base);
}

// The console's font stands for 9-point MS Shell Dlg: a Latin face with the
// metrics of the Windows dialog fonts, so the 563 x 455 dialog units of the
// layout come out as on Windows at 96 dpi, and the Chinese captions' glyphs
// come from a fallback face that has them all.
void ConsoleCoreTest::consoleFontIsALatinFaceWithChineseByFallback() {
    ConsoleHarness console;
    auto& dlg = console.dialog();
    const QFontInfo font(dlg.font());
    QCOMPARE(font.family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(font.pixelSize(), 12);
    QCOMPARE(dlg.MapDialogRect(0, 0, 4, 8).size(), QSize(7, 14));
    QCOMPARE(dlg.size(), QSize(985, 796));

    QString chinese;
    for (const auto& caption : tarkel::captions::CaptionsIn(false)) chinese += caption.text;
    QTextLayout layout(chinese, dlg.font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int hanGlyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QVector<quint32> glyphs = run.glyphIndexes();
        QVERIFY2(!glyphs.contains(0), qPrintable(run.rawFont().familyName()));  // no missing glyph
        if (run.rawFont().familyName() != font.family()) hanGlyphs += static_cast<int>(glyphs.size());
    }
    QVERIFY(hanGlyphs > 100);
}

void ConsoleCoreTest::openedListsHoldTheirLayoutHeights_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("height");  // of box and opened list together, in dialog units
    for (const char* style : {"Fusion", "Windows"}) {
        QTest::addRow("%s, baud rates", style) << QString::fromLatin1(style) << int(ids::kBaudList) << 97;
        QTest::addRow("%s, new address", style) << QString::fromLatin1(style) << int(ids::kAddressList) << 100;
        QTest::addRow("%s, eject time", style) << QString::fromLatin1(style) << int(ids::kEjectTimeList) << 88;
        QTest::addRow("%s, barcode action", style) << QString::fromLatin1(style) << int(ids::kBarcodeModeList) << 110;
    }
}

// Opened, a list reaches down from the top of its box to at most its layout
// height: as many whole rows as fit (the eject times, 60 of them, scroll
// within about 88 units), or all of its items when they fit. The opened list
// is as wide as its widest item.
void ConsoleCoreTest::openedListsHoldTheirLayoutHeights() {
    QFETCH(QString, style);
    QFETCH(int, id);
    QFETCH(int, height);
    tarkel::test::StyleForTest styleForTest(style);
    ConsoleHarness console;
    auto& dlg = console.dialog();
    console.click(ids::kEnglish);  // the longer barcode actions
    auto* list = dlg.ControlAs<QComboBox>(id);
    QVERIFY(list->count() > 0);

    list->showPopup();
    QWidget* popup = list->view()->window();
    QTRY_VERIFY(popup->isVisible());
    const int boxTop = list->mapToGlobal(QPoint(0, 0)).y();
    const int boxBottom = boxTop + list->height();
    const QRect opened = popup->geometry();
    const int required = dlg.MapDialogRect(0, 0, 1, height).height();
    const int row = list->view()->sizeHintForRow(0);
    const int reached = opened.bottom() + 1 - boxTop;
    const bool scrolls = list->view()->verticalScrollBar()->maximum() > 0;
    const QString where = QStringLiteral("opened %1 px of %2 px, rows of %3 px, %4 items")
                              .arg(reached)
                              .arg(required)
                              .arg(row)
                              .arg(list->count());
    QVERIFY2(opened.top() >= boxBottom - 1, qPrintable(where));  // below the box, not over it
    QVERIFY2(reached <= required, qPrintable(where));
    if (scrolls) QVERIFY2(reached > required - row, qPrintable(where));
    QCOMPARE(scrolls, list->count() * row > required - list->height());
    for (int item = 0; item < list->count(); ++item) {
        const int width = list->view()->fontMetrics().horizontalAdvance(list->itemText(item));
        QVERIFY2(width <= list->view()->viewport()->width(), qPrintable(list->itemText(item)));
    }
    list->hidePopup();
}

void ConsoleCoreTest::initDialogOrder() {
    struct Seen {
        std::string function;
        QString title;
        bool aboutEntry;
        int addressItems;
    };
    std::vector<Seen> seen;
    ConsoleHarness console([&seen] {
        tarkel::fake::SetCallHook([&seen](const tarkel::fake::Call& call) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dlg = qobject_cast<Ctarkel_demoDlg*>(top);
                if (dlg == nullptr) continue;
                QMenu* menu = tarkel::ui::GetSystemMenu(*dlg);
                seen.push_back({call.function, dlg->windowTitle(), menu != nullptr && menu->actions().size() > 2,
                                dlg->ListCount(ids::kAddressList)});
            }
        });
    });
    tarkel::fake::SetCallHook({});

    const auto calls = tarkel::fake::Calls();
    QCOMPARE(calls.size(), std::size_t{31});
    QCOMPARE(calls[0].function, std::string("Tarkel_setlog"));
    QCOMPARE(calls[0].args, std::vector<long long>{1});
    QCOMPARE(calls[0].text, std::string("C:\\ovra\\tarkel\\"));
    for (int n = 1; n <= 30; ++n) {
        QCOMPARE(calls[n].function, std::string("Tarkel_CommOpen"));
        QCOMPARE(calls[n].text, "COM" + std::to_string(n));
    }
    QCOMPARE(seen.size(), calls.size());
    for (const Seen& s : seen) {
        QCOMPARE(s.title, kChineseTitle);
        QVERIFY(s.aboutEntry);
        QCOMPARE(s.addressItems, 0);
    }
    QCOMPARE(console.dialog().ListCount(ids::kAddressList), 16);
}

void ConsoleCoreTest::noDefaultButton() {
    ConsoleHarness console;
    const auto buttons = console.dialog().findChildren<QPushButton*>();
    const auto& controls = tarkel::ui::ConsoleLayout().controls;
    QCOMPARE(buttons.size(), std::count_if(controls.begin(), controls.end(),
                                           [](const auto& entry) { return entry.kind == ControlKind::PushButton; }));
    for (QPushButton* button : buttons) {
        QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->objectName()));
    }
}

void ConsoleCoreTest::keyboardEndsOrPresses_data() {
    QTest::addColumn<int>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("result");
    QTest::newRow("Esc in the port list") << ids::kPortList << int(Qt::Key_Escape) << true << int(QDialog::Rejected);
    QTest::newRow("Esc on a push button") << ids::kReset << int(Qt::Key_Escape) << true << int(QDialog::Rejected);
    QTest::newRow("Enter on an address box")
        << ids::AddressBox(3) << int(Qt::Key_Return) << true << int(QDialog::Accepted);
    QTest::newRow("keypad Enter on a test option")
        << ids::CycleOption(0) << int(Qt::Key_Enter) << true << int(QDialog::Accepted);
    QTest::newRow("Enter in a list") << ids::kEjectTimeList << int(Qt::Key_Return) << true << int(QDialog::Accepted);
    QTest::newRow("Enter in the log") << ids::kLog << int(Qt::Key_Return) << true << int(QDialog::Accepted);
    QTest::newRow("Enter on Reload presses it") << ids::kReload << int(Qt::Key_Return) << false << -1;
}

void ConsoleCoreTest::keyboardEndsOrPresses() {
    QFETCH(int, focus);
    QFETCH(int, key);
    QFETCH(bool, closes);
    QFETCH(int, result);
    ConsoleHarness console;
    console.dialog().EnableDlgItem(ids::AddressBox(3), true);  // as after a connect
    const auto probesBefore = tarkel::fake::CallsOf("Tarkel_CommOpen").size();

    console.pressKey(focus, key);

    QCOMPARE(console.closed(), closes);
    if (closes) {
        QCOMPARE(console.result(), result);
        QCOMPARE(tarkel::fake::CallsOf("Tarkel_CommOpen").size(), probesBefore);
    } else {
        // Reload ran: the ports were probed again.
        QCOMPARE(tarkel::fake::CallsOf("Tarkel_CommOpen").size(), probesBefore + 30);
    }
}

void ConsoleCoreTest::closeBoxEndsConsole() {
    ConsoleHarness console;
    QVERIFY(console.dialog().close());
    QVERIFY(console.closed());
    QCOMPARE(console.result(), int(QDialog::Rejected));
    // No library call on the way out.
    QCOMPARE(tarkel::fake::Calls().size(), std::size_t{31});
}

// The platform's entries, a separator, About; the console's own windows have
// their entries below it (the bus monitor, tests/monitor; the Statistics
// window, tests/console_stats).
void ConsoleCoreTest::systemMenuHasTheAboutEntryAfterASeparator() {
    ConsoleHarness console;
    QMenu* menu = tarkel::ui::GetSystemMenu(console.dialog());
    QVERIFY(menu != nullptr);
    const auto actions = menu->actions();
    // ..., separator, About, the bus monitor's entry, the Statistics window's.
    QVERIFY(actions.size() >= 4);
    QVERIFY(actions.at(actions.size() - 4)->isSeparator());
    QAction* about = actions.at(actions.size() - 3);
    QCOMPARE(about->text(), QString::fromUtf8("关于 tarkel_demo(&A)..."));
    QCOMPARE(actions.at(actions.size() - 2)->property("sysCommand").toUInt(), tarkel::ids::kSysCommandBusMonitor);
    QCOMPARE(actions.last()->property("sysCommand").toUInt(), tarkel::ids::kSysCommandStatistics);

    g_aboutOpened = 0;
    tarkel::ui::SetAboutBoxOpener(&CountAboutBox);
    about->trigger();
    QCOMPARE(g_aboutOpened.load(), 1);
}

void ConsoleCoreTest::aboutMasking() {
    ConsoleHarness console;
    tarkel::ui::SetAboutBoxOpener(&CountAboutBox);
    struct Case {
        unsigned command;
        bool opens;
    };
    std::vector<Case> cases;
    for (unsigned c = 16; c <= 31; ++c) cases.push_back({c, true});
    // 32, the neighbours below 16, and the platform's own commands (size,
    // move, maximise, next window, key menu, restore) open nothing.
    for (unsigned c : {0u, 15u, 32u, 47u, 0xF000u, 0xF010u, 0xF030u, 0xF040u, 0xF100u, 0xF120u}) {
        cases.push_back({c, false});
    }
    for (const Case& c : cases) {
        g_aboutOpened = 0;
        console.dialog().OnSysCommand(c.command, 0);
        QVERIFY2(g_aboutOpened.load() == (c.opens ? 1 : 0), qPrintable(QString::number(c.command, 16)));
        QVERIFY(!console.closed());
    }
    // Close is handled by the platform: the console ends, no About box.
    g_aboutOpened = 0;
    console.dialog().OnSysCommand(tarkel::ui::kScClose, 0);
    QCOMPARE(g_aboutOpened.load(), 0);
    QVERIFY(console.closed());
}

void ConsoleCoreTest::realAboutBoxOpensAndCloses() {
    ConsoleHarness console;  // installs the application's About box
    QString title;
    QStringList texts;
    bool hasDefaultOk = false;
    // Should the box not be recognised, close whatever is modal so the test
    // ends instead of hanging.
    QTimer rescue;
    rescue.setSingleShot(true);
    connect(&rescue, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    rescue.start(5000);
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (about == nullptr) return;
        title = about->windowTitle();
        for (QLabel* label : about->findChildren<QLabel*>()) texts << label->text();
        auto* ok = about->ControlAs<QPushButton>(ids::kIdOk);
        hasDefaultOk = ok != nullptr && ok->isDefault() && ok->text() == QString::fromUtf8("确定");
        QTest::keyClick(about, Qt::Key_Return);  // presses OK
    });
    console.dialog().OnSysCommand(16, 0);  // returns once the box is closed
    QCOMPARE(title, QString::fromUtf8("关于 tarkel_demo"));
    QVERIFY(texts.contains(QString::fromUtf8("tarkel_demo，1.0 版")));
    QVERIFY(hasDefaultOk);
    QVERIFY(!console.closed());
}

void ConsoleCoreTest::titleStaysChineseAfterEnglish() {
    ConsoleHarness console;
    QCOMPARE(console.dialog().windowTitle(), kChineseTitle);
    console.click(ids::kEnglish);
    QCOMPARE(g_english.load(), 1);
    QCOMPARE(console.dialog().windowTitle(), kChineseTitle);
    QVERIFY(!console.dialog().windowIcon().isNull());
}

void ConsoleCoreTest::resizingMovesNoControl() {
    ConsoleHarness console;
    auto& dlg = console.dialog();
    QList<QRect> before;
    const auto widgets = dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : widgets) before << w->geometry();
    for (QSize size : {dlg.size() + QSize(300, 200), QSize(200, 150)}) {
        dlg.resize(size);
        QCoreApplication::processEvents();
        QCOMPARE(dlg.size(), size);
        for (int i = 0; i < widgets.size(); ++i) QCOMPARE(widgets[i]->geometry(), before[i]);
    }
}

// A worker's control operations run on the user-interface thread while the
// worker waits; the user-interface thread keeps handling events meanwhile.
void ConsoleCoreTest::workerOperationsHopToUiThread() {
    ConsoleHarness console;
    auto& dlg = console.dialog();
    std::atomic<bool> done{false};
    QString read;
    bool ranOnUiThread = false;
    std::thread worker([&] {
        dlg.SetDlgItemText(ids::CycleTotal(1), QStringLiteral("42"));
        read = dlg.GetDlgItemText(ids::CycleTotal(1));
        dlg.RunOnUiThread([&] { ranOnUiThread = QThread::currentThread() == qApp->thread(); });
        done = true;
    });
    QTRY_VERIFY(done.load());
    worker.join();
    QCOMPARE(read, QStringLiteral("42"));
    QVERIFY(ranOnUiThread);
    QCOMPARE(dlg.GetDlgItemInt(ids::CycleTotal(1)), 42);
}

// Once the console has begun to close, a worker's operations return neutral
// values at once, also one already waiting when the close began.
void ConsoleCoreTest::workerRefusedOnceClosing() {
    ConsoleHarness console;
    auto& dlg = console.dialog();
    std::atomic<int> finished{0};
    QString waitingRead = QStringLiteral("unset");
    std::thread waiting([&] {
        waitingRead = dlg.GetDlgItemText(ids::CycleRate(0));
        ++finished;
    });
    // Close before the user-interface thread serves anything.
    dlg.reject();
    QTRY_COMPARE(finished.load(), 1);
    waiting.join();
    QVERIFY(waitingRead.isEmpty());

    bool ran = true;
    int selection = 0;
    bool checked = true;
    std::thread late([&] {
        ran = dlg.RunOnUiThread([] {});
        selection = dlg.ListGetCurSel(ids::kEjectTimeList);
        checked = dlg.IsDlgButtonChecked(ids::kChinese);
    });
    late.join();  // no event handling needed: nothing is handed over
    QVERIFY(!ran);
    QCOMPARE(selection, -1);
    QVERIFY(!checked);
}

QTEST_MAIN(ConsoleCoreTest)
#include "console_core_test.moc"
