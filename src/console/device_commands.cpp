#include "tarkel_demo_dlg.h"

void Ctarkel_demoDlg::OnReset() {}
void Ctarkel_demoDlg::OnMoveToFront() {}
void Ctarkel_demoDlg::OnMoveToRear() {}
void Ctarkel_demoDlg::OnSetEnterReadPos() {}
void Ctarkel_demoDlg::OnEnableEnterCard() {}
void Ctarkel_demoDlg::OnReadRetainCount() {}
void Ctarkel_demoDlg::OnRecoverDefaults() {}
void Ctarkel_demoDlg::OnEjectCard() {}
void Ctarkel_demoDlg::OnRetainCard() {}
void Ctarkel_demoDlg::OnSetEnterRearPos() {}
void Ctarkel_demoDlg::OnDisableEnterCard() {}
void Ctarkel_demoDlg::OnClearRetainCount() {}
void Ctarkel_demoDlg::OnMoveToScanPos() {}
void Ctarkel_demoDlg::OnSetAddress() {}
void Ctarkel_demoDlg::OnSetEjectTime() {}
void Ctarkel_demoDlg::OnSetEnterPrintPos() {}
void Ctarkel_demoDlg::OnMoveToPrint1Pos() {}
void Ctarkel_demoDlg::OnMoveToPrint2Pos() {}
