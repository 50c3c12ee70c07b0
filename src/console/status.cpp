#include "tarkel_demo_dlg.h"

void Ctarkel_demoDlg::OnQueryStatus() {}
void Ctarkel_demoDlg::ShowStatus(const StatusBlock&) {}
