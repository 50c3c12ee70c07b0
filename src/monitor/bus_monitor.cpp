/*
 * Finds, makes and shows the bus monitor window of an owner widget; the window is looked up by
 * type among the owner's direct children, so no separate pointer has to be kept.
 */
#include "bus_monitor.h"

#include "bus_monitor_window.h"
#include "monitor_texts.h"

namespace tarkel::monitor {

BusMonitorWindow* FindBusMonitor(const QWidget& owner) {
    return owner.findChild<BusMonitorWindow*>(QString(), Qt::FindDirectChildrenOnly);
}

BusMonitorWindow& ShowBusMonitor(QWidget& owner) {
    BusMonitorWindow* window = FindBusMonitor(owner);
    if (window == nullptr) window = new BusMonitorWindow(&owner);
    window->show();
    window->raise();
    window->activateWindow();
    return *window;
}

QString BusMonitorEntryText() { return FormatMessage(texts::kMenuEntry); }

}  // namespace tarkel::monitor
