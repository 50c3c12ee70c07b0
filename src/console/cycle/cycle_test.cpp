// Start and Stop of the cycle test, its worker's entry routine, and stopping
// the test when the console closes.
#include "control_ids.h"
#include "cycle_engine.h"
#include "cycle_messages.h"
#include "cycle_observations.h"
#include "cycle_test_state.h"
#include "cycle_worker.h"
#include "dialog_cycle_host.h"
#include "globals.h"
#include "message.h"
#include "tarkel_demo_dlg.h"

using namespace tarkel::cycle;
using namespace tarkel::console;

void Ctarkel_demoDlg::OnStartTest() {
    cycleTest_->JoinFinished();  // threads of earlier runs that have ended
    auto worker = CycleWorker::CreateSuspended([this](CycleWorker&) { CycleTestThread(this); });
    if (!worker) {
        AppendLog(tarkel::FormatMessage(messages::kStartFailed));
        return;
    }
    CycleWorker& started = *cycleTest_->workers.emplace_back(std::move(worker));
    g_testCounters = TestCounters{};  // all eight to 0, in declaration order
    g_testRunning.store(1);
    started.Resume();
    EnableDlgItem(tarkel::ids::kStartTest, false);
    EnableDlgItem(tarkel::ids::kStopTest, true);
}

// The worker ends the test at the end of its current pass; it re-enables
// Start and logs the stop itself.
void Ctarkel_demoDlg::OnStopTest() { g_testRunning.store(0); }

// Called first when the console closes (and again when it is destroyed):
// after this no worker is left to touch a control.
void Ctarkel_demoDlg::ShutdownCycleTest() { cycleTest_->StopAndJoinAll(); }

unsigned CycleTestThread(Ctarkel_demoDlg* dialog) {
    // A console worker pauses on its own interruptible pause; called on any
    // other thread, the routine pauses on one of its own.
    CycleWorker* worker = CycleWorker::Current();
    InterruptiblePause ownPause;
    DialogCycleHost host(*dialog, worker ? worker->Pause() : ownPause);
    ConsoleObservations().BeginTest();  // the Statistics window shows this test from now on
    return RunCycleTest(host, ConsoleShared());
}
