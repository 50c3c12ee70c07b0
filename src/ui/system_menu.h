// A window's own system menu (the console's). Linux window managers keep the
// window menu to themselves, so the window carries its own: it opens from a
// right click on the window's background and from Alt+Space, and each entry
// sends its system command to the window's handler (the console's
// OnSysCommand), as the Windows system menu does.
#pragma once

#include <QString>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace tarkel::ui {

// System command identifiers of the platform's own entries.
inline constexpr unsigned kScMinimize = 0xF020;
inline constexpr unsigned kScClose = 0xF060;
inline constexpr unsigned kScRestore = 0xF120;
// Low four bits the platform uses internally; commands compare without them.
inline constexpr unsigned kSysCommandMask = 0xFFF0;

// Creates the window's system menu with the platform's entries (minimise,
// close) and opens it on a background right click and Alt+Space.
void InstallSystemMenu(QWidget& window, std::function<void(unsigned command)> onCommand);

// The window's system menu, or nullptr when it has none.
QMenu* GetSystemMenu(const QWidget& window);

// Appends an entry that sends command; the text may carry an "&" access key.
QAction* AppendSystemMenuEntry(QMenu& menu, unsigned command, const QString& text);

// The entry of one of the console's own windows: appended to menu (when there
// is one) with the text `text` gives, asked again each time the menu opens so
// that it follows the language. The key the text names after its tab
// ("...\tCtrl+M") on window sends the same command: the key is written once,
// in the entry's text.
void InstallWindowEntry(QWidget& window, QMenu* menu, unsigned command, QString (*text)(),
                        std::function<void(unsigned command)> onCommand);

}  // namespace tarkel::ui
