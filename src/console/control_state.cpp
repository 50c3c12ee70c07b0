#include "tarkel_demo_dlg.h"

void Ctarkel_demoDlg::InitControlState() {}
void Ctarkel_demoDlg::WireClickTable() {}
