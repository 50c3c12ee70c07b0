// The console's way into the bus monitor: one monitor window per console,
// made on first use, owned by the console and gone with it.
#pragma once

#include <QString>

class QWidget;

namespace tarkel::monitor {

class BusMonitorWindow;

// Shows the monitor of owner (making it the first time) and brings it to the front.
BusMonitorWindow& ShowBusMonitor(QWidget& owner);

// The monitor of owner, or nullptr when it was never opened.
BusMonitorWindow* FindBusMonitor(const QWidget& owner);

// The text of the console's system menu entry in the current language.
QString BusMonitorEntryText();

}  // namespace tarkel::monitor
