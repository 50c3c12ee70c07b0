/*
 * Defines CycleTestState's constructor and destructor here, where cycle_worker.h is included,
 * because destroying the unique_ptr elements needs the complete CycleWorker type.
 */
#include "cycle_test_state.h"
#include "cycle_worker.h"
#include "tarkel_demo_dlg.h"

CycleTestState::CycleTestState() = default;
CycleTestState::~CycleTestState() = default;

void Ctarkel_demoDlg::OnStartTest() {}
void Ctarkel_demoDlg::OnStopTest() {}
void Ctarkel_demoDlg::ShutdownCycleTest() {}
unsigned CycleTestThread(Ctarkel_demoDlg*) { return 0; }
