// The About box: dialog layout 100 with the application icon, the name and
// version line, a rights line and the OK button.
#pragma once

#include "control_layer.h"

class QWidget;

class CAboutDlg : public tarkel::ui::DialogBase {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;
};

// Constructs an About box over owner, runs it modally and destroys it.
// Installed as the console's About box opener by the application.
void RunAboutBox(QWidget* owner);
