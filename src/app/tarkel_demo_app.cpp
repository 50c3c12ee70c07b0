#include "tarkel_demo_app.h"

#include "about_box.h"
#include "about_dlg.h"
#include "app_icon.h"
#include "dialog_units.h"
#include "tarkel_demo_dlg.h"

Ctarkel_demoApp::Ctarkel_demoApp(int& argc, char** argv) : app_(argc, argv) {
    QApplication::setApplicationName(QStringLiteral("tarkel_demo"));
    QApplication::setApplicationVersion(QStringLiteral(TARKEL_CONSOLE_VERSION));
    QApplication::setWindowIcon(tarkel::AppIcon());
    tarkel::ui::UseDrawableApplicationFont();
}

int Ctarkel_demoApp::InitInstance() {
    // The start-up steps of a dialog application and what stands for them here:
    //  - common controls, control container, visual manager: Qt draws its own
    //    widgets in the platform's style; nothing to initialise.
    //  - shell manager: the console uses no shell services; none is created.
    //  - registry key "应用程序向导生成的本地应用程序": the tool keeps no
    //    settings, so no QSettings organisation is set and nothing is stored.
    //  - restart registration: left to the desktop session; the tool needs none.
    //  - main window: the console is the only top-level window, and the
    //    application quits when its modal run ends.
    tarkel::ui::SetAboutBoxOpener(&RunAboutBox);
    {
        Ctarkel_demoDlg console;
        console.exec();  // the result is not used
    }
    tarkel::ui::SetAboutBoxOpener(nullptr);
    return 0;
}
