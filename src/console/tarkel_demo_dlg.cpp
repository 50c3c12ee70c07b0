// The console's window-level behaviour: construction, OnInitDialog, the system
// menu with its About and bus monitor entries, and closing.
#include "tarkel_demo_dlg.h"

#include <QMenu>
#include <QShowEvent>
#include <array>

#include "about_box.h"
#include "app_icon.h"
#include "bus_monitor.h"
#include "control_ids.h"
#include "cycle_test_state.h"
#include "event_log.h"
#include "globals.h"
#include "layout_console.h"
#include "port_watch.h"
#if TARKEL_WITH_STATISTICS
#  include "statistics_window.h"
#endif
#include "string_table.h"
#include "system_menu.h"
#include "window_entries.h"

namespace {

const char* const kTitleChinese = "tarkel系列测试工具 v20260527";
const char* const kTitleEnglish = "tarkel set test tool v20260527";
// The device library's own log; on POSIX the library maps the drive path.
const char* const kLibraryLogFolder = "C:\\ovra\\tarkel\\";

// What the platform does with the system commands it knows; others are ignored.
struct DefaultSysCommand {
    unsigned command;
    void (*run)(QDialog& dialog);
};

constexpr std::array<DefaultSysCommand, 3> kDefaultSysCommands{{
    {tarkel::ui::kScMinimize, [](QDialog& d) { d.showMinimized(); }},
    {tarkel::ui::kScRestore, [](QDialog& d) { d.showNormal(); }},
    {tarkel::ui::kScClose, [](QDialog& d) { d.reject(); }},
}};

}  // namespace

Ctarkel_demoDlg::Ctarkel_demoDlg(QWidget* parent)
    : DialogBase(tarkel::ui::ConsoleLayout(), parent),
      m_icon(tarkel::AppIcon()),
      log_(std::make_unique<EventLog>(*this, tarkel::ids::kLog)),
      cycleTest_(std::make_unique<CycleTestState>()) {
    // Title bar with system menu and minimise box, no maximise box, and a
    // sizing border: the controls keep their places when the window grows.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    const QSize client = size();
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(client);
    tarkel::ui::InstallSystemMenu(*this, [this](unsigned command) { OnSysCommand(command, 0); });
    WireClickTable();
}

Ctarkel_demoDlg::~Ctarkel_demoDlg() {
    // Normally done() has already stopped the test; a console destroyed
    // without closing must not leave a worker talking to it either.
    ShutdownCycleTest();
    BeginClosing();
}

// Binds the member lists to their controls, in declaration order.
void Ctarkel_demoDlg::DoDataExchange() {
    m_portList.Bind(this, tarkel::ids::kPortList);
    m_baudList.Bind(this, tarkel::ids::kBaudList);
    m_addressList.Bind(this, tarkel::ids::kAddressList);
    m_ejectTimeList.Bind(this, tarkel::ids::kEjectTimeList);
    m_barcodeModeList.Bind(this, tarkel::ids::kBarcodeModeList);
}

bool Ctarkel_demoDlg::OnInitDialog() {
    DoDataExchange();

    QMenu* systemMenu = tarkel::ui::GetSystemMenu(*this);
    if (systemMenu) {
        const QString aboutEntry = tarkel::ui::LoadResourceString(tarkel::ids::kStringAboutEntry);
        if (!aboutEntry.isEmpty()) {
            systemMenu->addSeparator();
            tarkel::ui::AppendSystemMenuEntry(*systemMenu, static_cast<unsigned>(tarkel::ids::kSysCommandAbout),
                                              aboutEntry);
        }
    }
    tarkel::ui::InstallWindowEntries(*this, systemMenu, [this](unsigned command) { OnSysCommand(command, 0); });

    setWindowIcon(m_icon);  // one icon serves as the large and the small one

    // The flag is still 0 here, so the title is the Chinese one; a later
    // language switch leaves it alone.
    setWindowTitle(QString::fromUtf8(g_english.load() != 0 ? kTitleEnglish : kTitleChinese));

    Tarkel_setlog(1, kLibraryLogFolder);  // the result is not used
    RefreshPortList();
    portWatch_ = std::make_unique<tarkel::PortWatch>([this] { FollowPortChanges(); });
    InitControlState();
    return true;
}

void Ctarkel_demoDlg::OnSysCommand(unsigned command, quintptr parameter) {
    Q_UNUSED(parameter);  // the platform's value; none of the commands here needs it
    const unsigned masked = command & tarkel::ui::kSysCommandMask;
    if (masked == static_cast<unsigned>(tarkel::ids::kSysCommandAbout)) {
        tarkel::ui::OpenAboutBox(this);
        return;
    }
    if (masked == tarkel::ids::kSysCommandBusMonitor) {
        tarkel::monitor::ShowBusMonitor(*this);
        return;
    }
#if TARKEL_WITH_STATISTICS
    if (masked == tarkel::ids::kSysCommandStatistics) {
        tarkel::ui::ShowStatisticsWindow(*this);
        return;
    }
#endif
    for (const auto& entry : kDefaultSysCommands) {
        if (entry.command == masked) {
            entry.run(*this);
            return;
        }
    }
}

// Esc, Enter off a push button, the close box and the system menu's close all
// end here. The test's worker is stopped first, while events are still served,
// so it never waits on a console that has gone.
void Ctarkel_demoDlg::done(int result) {
    ShutdownCycleTest();
    BeginClosing();
    DialogBase::done(result);
}

// OnInitDialog runs once, before the window is first shown; its true result
// puts the focus in the first tab stop (the port list).
void Ctarkel_demoDlg::showEvent(QShowEvent* event) {
    if (!initialised_) {
        initialised_ = true;
        if (OnInitDialog()) FocusFirstTabStop();
    }
    DialogBase::showEvent(event);
}
