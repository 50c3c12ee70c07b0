#include "bus_monitor_entry.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>

#include "bus_monitor.h"
#include "system_menu.h"

namespace tarkel::ui {

void InstallBusMonitorEntry(QWidget& window, QMenu* menu, std::function<void(unsigned command)> onCommand) {
    if (menu != nullptr) {
        QAction* entry = AppendSystemMenuEntry(*menu, kSysCommandBusMonitor, monitor::BusMonitorEntryText());
        QObject::connect(menu, &QMenu::aboutToShow, entry,
                         [entry] { entry->setText(monitor::BusMonitorEntryText()); });
    }
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), &window);
    QObject::connect(shortcut, &QShortcut::activated, &window,
                     [onCommand = std::move(onCommand)] { onCommand(kSysCommandBusMonitor); });
}

}  // namespace tarkel::ui
