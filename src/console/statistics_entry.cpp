#include "statistics_entry.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>

#include "statistics_window.h"
#include "system_menu.h"

namespace tarkel::ui {

void InstallStatisticsEntry(QWidget& window, QMenu* menu, std::function<void(unsigned command)> onCommand) {
    if (menu != nullptr) {
        QAction* entry = AppendSystemMenuEntry(*menu, kSysCommandStatistics, StatisticsEntryText());
        QObject::connect(menu, &QMenu::aboutToShow, entry, [entry] { entry->setText(StatisticsEntryText()); });
    }
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), &window);
    QObject::connect(shortcut, &QShortcut::activated, &window,
                     [onCommand = std::move(onCommand)] { onCommand(kSysCommandStatistics); });
}

}  // namespace tarkel::ui
