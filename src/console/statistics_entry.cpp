/*
 * Supplies the Statistics entry's command, shortcut and text to InstallWindowEntry; the text goes
 * as a function, so it can be asked for again.
 */
#include "statistics_entry.h"

#include <QKeySequence>

#include "statistics_window.h"
#include "system_menu.h"

namespace tarkel::ui {

void InstallStatisticsEntry(QWidget& window, QMenu* menu, std::function<void(unsigned command)> onCommand) {
    InstallWindowEntry(window, menu, kSysCommandStatistics, StatisticsEntryText, QKeySequence(Qt::CTRL | Qt::Key_T),
                       std::move(onCommand));
}

}  // namespace tarkel::ui
