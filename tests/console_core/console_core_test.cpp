// The console's shell and layout: the state a fresh start leaves, the controls
// of layout 102, the start-up order, the keyboard, the system menu's About
// entry, the title, resizing and the hand-over from other threads.
#include <QAbstractButton>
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
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "about_box.h"
#include "about_dlg.h"
#include "console_harness.h"
#include "control_ids.h"
#include "dialog_units.h"
#include "globals.h"
#include "layout_console.h"
#include "system_menu.h"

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

const tarkel::ui::ControlSpec* FindSpec(int id) {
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
        {ids::kConnect, true, {}, {}},
        {ids::kDisconnect, false, {}, {}},
        {ids::kReload, true, {}, {}},
        {ids::kChinese, true, true, {}},
        {ids::kEnglish, true, false, {}},
        {ids::kStartTest, true, {}, {}},
        {ids::kStopTest, false, {}, {}},
        {ids::CycleOption(0), true, true, {}},
        {ids::CycleOption(1), true, true, {}},
        {ids::CycleOption(2), true, true, {}},
        {ids::CycleOption(3), true, false, {}},
    };
    for (int n = 0; n < ids::kAddressCount; ++n) table.push_back({ids::AddressBox(n), false, false, {}});
    for (int row = 0; row < ids::kCycleRowCount; ++row) {
        table.push_back({ids::CycleTotal(row), true, {}, "0"});
        table.push_back({ids::CycleSuccess(row), true, {}, "0"});
        table.push_back({ids::CycleRate(row), true, {}, "100%"});
    }
    // No command button waits for a connection.
    for (int id : {1029, 1030, 1031, 1032, 1033, 1034, 1035, 1036, 1037, 1038, 1039, 1040, 1041, 1042, 1043,
                   1045, 1047, 1095, 1096, 1097}) {
        table.push_back({id, true, {}, {}});
    }
    return table;
}

}  // namespace

class ConsoleCoreTest : public QObject {
    Q_OBJECT

private slots:
    void freshStartState();
    void addressAndEjectTimeLists();
    void everyControlBuiltFromTheLayout();
    void layoutFollowsIdentifierArithmetic();
    void dialogUnitsToPixels_data();
    void dialogUnitsToPixels();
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
        const auto* box = FindSpec(ids::AddressBox(n));
        QVERIFY(box != nullptr && box->kind == ControlKind::CheckBox);
        QCOMPARE(box->x, 30 + 65 * (n % 8));
        QCOMPARE(box->y, n < 8 ? 47 : 65);
        QCOMPARE(box->width, n < 8 ? 50 : secondRowWidths[n - 8]);
    }
    const int optionWidths[] = {82, 124, 82, 112};
    for (int r = 0; r < 4; ++r) {
        const int y0 = 263 + 19 * r;
        QCOMPARE(FindSpec(ids::CycleRowFrame(r))->y, y0);
        QCOMPARE(FindSpec(ids::CycleOption(r))->y, y0 + 9);
        QCOMPARE(FindSpec(ids::CycleOption(r))->width, optionWidths[r]);
        for (int box : {ids::CycleTotal(r), ids::CycleSuccess(r), ids::CycleRate(r)}) {
            QCOMPARE(FindSpec(box)->kind, ControlKind::ReadOnlyEdit);
            QCOMPARE(FindSpec(box)->y, y0 + 7);
        }
    }
    const int statusColumns[] = {13, 193, 376};
    const int statusRows[] = {219, 235, 251};
    for (int i = 0; i < 9; ++i) {
        const auto* label = FindSpec(ids::kSensor1 + i);
        QCOMPARE(QPoint(label->x, label->y), QPoint(statusColumns[i % 3], statusRows[i / 3]));
    }
    // Tab order: identifiers ascending, so 1095..1097 follow the log box.
    const auto order = tarkel::ui::ConsoleLayout().tabOrder;
    QCOMPARE(order.front(), ids::kPortList);
    QVERIFY(std::is_sorted(order.begin(), order.end()));
    QVERIFY(std::find(order.begin(), order.end(), ids::kChinese) == order.end());
    QCOMPARE(order.back(), ids::kMoveToPrint2Pos);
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
    QCOMPARE(buttons.size(), std::count_if(controls.begin(), controls.end(), [](const auto& entry) {
                 return entry.kind == ControlKind::PushButton;
             }));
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
    QTest::newRow("Enter on an address box") << ids::AddressBox(3) << int(Qt::Key_Return) << true
                                             << int(QDialog::Accepted);
    QTest::newRow("keypad Enter on a test option") << ids::CycleOption(0) << int(Qt::Key_Enter) << true
                                                   << int(QDialog::Accepted);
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

// The platform's entries, a separator, About; the console's own windows
// (the Statistics window, tests/console_stats) have their entries below it.
void ConsoleCoreTest::systemMenuHasTheAboutEntryAfterASeparator() {
    ConsoleHarness console;
    QMenu* menu = tarkel::ui::GetSystemMenu(console.dialog());
    QVERIFY(menu != nullptr);
    const auto actions = menu->actions();
    const auto about = std::find_if(actions.begin(), actions.end(), [](QAction* action) {
        return action->text() == QString::fromUtf8("关于 tarkel_demo(&A)...");
    });
    QVERIFY(about != actions.end());
    QVERIFY(about != actions.begin() && (*(about - 1))->isSeparator());
    QCOMPARE(std::count_if(actions.begin(), actions.end(), [](QAction* action) { return action->isSeparator(); }),
             1);

    g_aboutOpened = 0;
    tarkel::ui::SetAboutBoxOpener(&CountAboutBox);
    (*about)->trigger();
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
