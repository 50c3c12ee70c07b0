// Where the console opens its own windows: entries of the system menu below
// the About entry, each with the key its text names after the tab ("Bus
// monitor(&M)...\tCtrl+M"). An entry and its key send the entry's system
// command to the console's OnSysCommand, as the About entry sends its own.
#pragma once

#include <functional>

#include "control_ids.h"

class QMenu;
class QWidget;

namespace tarkel::ui {

// Appends the entries of the bus monitor (ids::kSysCommandBusMonitor) and
// (where built) the Statistics window (ids::kSysCommandStatistics) to menu (when there is one); their texts follow the
// language each time the menu opens. Their keys on window send the commands too.
void InstallWindowEntries(QWidget& window, QMenu* menu, const std::function<void(unsigned command)>& onCommand);

}  // namespace tarkel::ui
