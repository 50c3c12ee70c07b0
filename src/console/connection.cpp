#include "tarkel_demo_dlg.h"

void Ctarkel_demoDlg::RefreshPortList() {}
void Ctarkel_demoDlg::OnConnect() {}
void Ctarkel_demoDlg::OnDisconnect() {}
void Ctarkel_demoDlg::OnReload() {}
