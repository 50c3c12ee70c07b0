// Where the console opens the bus monitor: an entry of the system menu below
// the About entry, and Ctrl+M. Both send system command
// kSysCommandBusMonitor to the console's OnSysCommand, as the About entry
// sends its own.
#pragma once

#include <functional>

class QMenu;
class QWidget;

namespace tarkel::ui {

// Above the About entry's 16..31, clear of every command the platform uses.
inline constexpr unsigned kSysCommandBusMonitor = 0x30;

// Appends the entry to menu (when there is one); its text follows the
// language each time the menu opens. Ctrl+M on window sends the command too.
void InstallBusMonitorEntry(QWidget& window, QMenu* menu, std::function<void(unsigned command)> onCommand);

}  // namespace tarkel::ui
