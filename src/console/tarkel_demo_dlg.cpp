#include "tarkel_demo_dlg.h"

#include "cycle_test_state.h"
#include "event_log.h"
#include "layout_console.h"

Ctarkel_demoDlg::Ctarkel_demoDlg(QWidget* parent) : DialogBase(tarkel::ui::ConsoleLayout(), parent) {}
Ctarkel_demoDlg::~Ctarkel_demoDlg() = default;
void Ctarkel_demoDlg::DoDataExchange() {}
bool Ctarkel_demoDlg::OnInitDialog() { return true; }
void Ctarkel_demoDlg::OnSysCommand(unsigned, quintptr) {}
void Ctarkel_demoDlg::done(int result) { DialogBase::done(result); }
void Ctarkel_demoDlg::showEvent(QShowEvent* event) { DialogBase::showEvent(event); }
