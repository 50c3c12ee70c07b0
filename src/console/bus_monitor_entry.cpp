/*
 * Binds the bus monitor's command number, entry text and Ctrl+M together and leaves the installing
 * to InstallWindowEntry, handing the callback on.
 */
#include "bus_monitor_entry.h"

#include <QKeySequence>

#include "bus_monitor.h"
#include "system_menu.h"

namespace tarkel::ui {

void InstallBusMonitorEntry(QWidget& window, QMenu* menu, std::function<void(unsigned command)> onCommand) {
    InstallWindowEntry(window, menu, kSysCommandBusMonitor, monitor::BusMonitorEntryText, QKeySequence(Qt::CTRL | Qt::Key_M),
                       std::move(onCommand));
}

}  // namespace tarkel::ui
