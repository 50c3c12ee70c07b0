// The console opens the About box through this hook. The About box belongs to
// the application (src/app); the hook keeps the console and the control layer
// free of a dependency on the application and lets tests open it without
// blocking.
#pragma once

class QWidget;

namespace tarkel::ui {

// Runs the About box modally over owner and returns when it is closed.
using AboutBoxOpener = void (*)(QWidget* owner);

// Installs the opener; nullptr removes it. User-interface thread only.
void SetAboutBoxOpener(AboutBoxOpener opener);

// Runs the installed opener; does nothing when none is installed.
void OpenAboutBox(QWidget* owner);

}  // namespace tarkel::ui
