#include "about_dlg.h"

#include "app_icon.h"
#include "control_ids.h"
#include "layout_about.h"

CAboutDlg::CAboutDlg(QWidget* parent) : DialogBase(tarkel::ui::AboutLayout(), parent) {
    setWindowIcon(tarkel::AppIcon());
    // OK (and Enter, which presses the default button) ends the box; Esc and
    // the close box reject it, as for any dialog.
    ConnectClick(tarkel::ids::kIdOk, [this] { accept(); });
}

CAboutDlg::~CAboutDlg() = default;

void RunAboutBox(QWidget* owner) {
    CAboutDlg about(owner);
    about.exec();
}
