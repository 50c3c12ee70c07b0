#include "control_layer.h"

namespace tarkel::ui {

DialogBase::DialogBase(const DialogLayout& layout, QWidget* parent) : QDialog(parent) { Build(layout); }
DialogBase::~DialogBase() = default;
void DialogBase::SetDlgItemText(int, const QString&) {}
QString DialogBase::GetDlgItemText(int) const { return {}; }
int DialogBase::GetDlgItemInt(int) const { return 0; }
void DialogBase::CheckDlgButton(int, bool) {}
bool DialogBase::IsDlgButtonChecked(int) const { return false; }
void DialogBase::EnableDlgItem(int, bool) {}
bool DialogBase::IsDlgItemEnabled(int) const { return false; }
int DialogBase::ListCount(int) const { return 0; }
void DialogBase::ListDeleteItem(int, int) {}
void DialogBase::ListResetContent(int) {}
void DialogBase::ListInsert(int, int, const QString&) {}
void DialogBase::ListSetCurSel(int, int) {}
int DialogBase::ListGetCurSel(int) const { return -1; }
QString DialogBase::ListItemText(int, int) const { return {}; }
QWidget* DialogBase::Control(int id) const { return controls_.value(id, nullptr); }
bool DialogBase::RunOnUiThread(const std::function<void()>& fn) const { fn(); return true; }
QRect DialogBase::MapDialogRect(int x, int y, int width, int height) const { return {x, y, width, height}; }
void DialogBase::ConnectClick(int, std::function<void()>) {}
void DialogBase::Build(const DialogLayout&) {}

}  // namespace tarkel::ui
