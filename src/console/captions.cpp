#include "tarkel_demo_dlg.h"

void Ctarkel_demoDlg::ApplyLanguage(int) {}
