/*
 * Installs the system menu entries and keys of the console's own windows from one table, in the
 * order of its rows.
 */
#include "window_entries.h"

#include "bus_monitor.h"
#include "system_menu.h"
#if TARKEL_WITH_STATISTICS
#  include "statistics_window.h"
#endif

namespace tarkel::ui {
namespace {

struct WindowEntry {
    unsigned command;
    // A function, not a finished text, so the wording can follow a later language switch.
    QString (*text)();
};

constexpr WindowEntry kWindowEntries[] = {
    {ids::kSysCommandBusMonitor, monitor::BusMonitorEntryText},
#if TARKEL_WITH_STATISTICS
    {ids::kSysCommandStatistics, StatisticsEntryText},
#endif
};

}  // namespace

void InstallWindowEntries(QWidget& window, QMenu* menu, const std::function<void(unsigned command)>& onCommand) {
    for (const WindowEntry& entry : kWindowEntries)
        InstallWindowEntry(window, menu, entry.command, entry.text, onCommand);
}

}  // namespace tarkel::ui
