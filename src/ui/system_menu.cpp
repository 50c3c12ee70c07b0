/*
 * Gives a window a popup menu of its own and sends each chosen entry's command number to a
 * handler. The menu is a child of the window, found again by its object name, and each action
 * carries its number in a dynamic property. One connection to the menu's triggered signal
 * therefore also serves entries appended later. A window's menu has to be installed before
 * GetSystemMenu can return it for more entries.
 */
#include "system_menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QVariant>
#include <array>

namespace tarkel::ui {
namespace {

constexpr QLatin1StringView kMenuName("systemMenu");
const char* const kCommandProperty = "sysCommand";

struct PlatformEntry {
    unsigned command;
    const char* text;  // UTF-8
};

constexpr std::array<PlatformEntry, 2> kPlatformEntries{{
    {kScMinimize, "最小化(&N)"},
    {kScClose, "关闭(&C)"},
}};

}  // namespace

void InstallSystemMenu(QWidget& window, std::function<void(unsigned command)> onCommand) {
    auto* menu = new QMenu(&window);
    menu->setObjectName(kMenuName);
    for (const PlatformEntry& entry : kPlatformEntries) {
        AppendSystemMenuEntry(*menu, entry.command, QString::fromUtf8(entry.text));
    }
    QObject::connect(menu, &QMenu::triggered, &window, [onCommand = std::move(onCommand)](QAction* action) {
        onCommand(action->property(kCommandProperty).toUInt());
    });

    // Child controls with a menu of their own (the log box, the counter boxes)
    // keep it; a right click anywhere else reaches the window.
    window.setContextMenuPolicy(Qt::CustomContextMenu);
    // With the menu as context object, Qt drops this connection when the menu is destroyed, so the
    // lambda cannot pop up a deleted menu.
    QObject::connect(&window, &QWidget::customContextMenuRequested, menu,
                     [&window, menu](const QPoint& at) { menu->popup(window.mapToGlobal(at)); });
    auto* altSpace = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), &window);
    QObject::connect(altSpace, &QShortcut::activated, menu,
                     [&window, menu] { menu->popup(window.mapToGlobal(QPoint(0, 0))); });
}

QMenu* GetSystemMenu(const QWidget& window) { return window.findChild<QMenu*>(kMenuName, Qt::FindDirectChildrenOnly); }

QAction* AppendSystemMenuEntry(QMenu& menu, unsigned command, const QString& text) {
    QAction* action = menu.addAction(text);
    action->setProperty(kCommandProperty, QVariant::fromValue(command));
    return action;
}

void InstallWindowEntry(QWidget& window, QMenu* menu, unsigned command, QString (*text)(),
                        std::function<void(unsigned command)> onCommand) {
    if (menu != nullptr) {
        QAction* entry = AppendSystemMenuEntry(*menu, command, text());
        QObject::connect(menu, &QMenu::aboutToShow, entry, [entry, text] { entry->setText(text()); });
    }
    // The key is read once, here, so text must name the same key in every language. "Log\tCtrl+M"
    // gives "Ctrl+M"; a text without a tab gives an empty sequence. The shortcut is made even when
    // menu is null.
    auto* key = new QShortcut(QKeySequence(text().section(QLatin1Char('\t'), 1)), &window);
    QObject::connect(key, &QShortcut::activated, &window,
                     [command, onCommand = std::move(onCommand)] { onCommand(command); });
}

}  // namespace tarkel::ui
