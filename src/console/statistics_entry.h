// Where the console opens its Statistics window: an entry at the end of the
// system menu, and Ctrl+T. Both send system command kSysCommandStatistics to
// the console's OnSysCommand, as the About entry sends its own.
#pragma once

#include <functional>

class QMenu;
class QWidget;

namespace tarkel::ui {

// Clear of the About entry's 16..31, of the bus monitor's 0x30 and of every
// command the platform uses.
inline constexpr unsigned kSysCommandStatistics = 0x40;

// Appends the entry to menu (when there is one); its text follows the
// language each time the menu opens. Ctrl+T on window sends the command too.
void InstallStatisticsEntry(QWidget& window, QMenu* menu, std::function<void(unsigned command)> onCommand);

}  // namespace tarkel::ui
