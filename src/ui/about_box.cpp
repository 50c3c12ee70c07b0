/*
 * Holds a single opener for the whole process; setting another replaces the one before it.
 */
#include "about_box.h"

namespace tarkel::ui {
namespace {
AboutBoxOpener g_aboutBoxOpener = nullptr;  // user-interface thread only
}

void SetAboutBoxOpener(AboutBoxOpener opener) { g_aboutBoxOpener = opener; }

void OpenAboutBox(QWidget* owner) {
    if (g_aboutBoxOpener != nullptr) g_aboutBoxOpener(owner);
}

}  // namespace tarkel::ui
