// The console dialog as the cycle-test engine's host, and the one place that
// maps the engine's addresses and operations onto the console's controls:
// address n is box 1012 + n; scan, front, eject and retain are cycle-test
// rows 0 to 3 (option box, total, success and rate fields). Every control
// operation goes through the dialog's control layer, which carries it to the
// user-interface thread and waits for it there. Device calls and pass ends
// also go to the console's test observations (the Statistics window), which
// take them without a control operation.
#pragma once

#include <optional>

#include "cycle_engine.h"
#include "cycle_host.h"
#include "interruptible_pause.h"

class Ctarkel_demoDlg;

namespace tarkel::console {

using cycle::CallRecord;
using cycle::CycleHost;
using cycle::CycleShared;
using cycle::InterruptiblePause;
using cycle::Operation;
using cycle::Tally;

class DialogCycleHost : public CycleHost {
public:
    DialogCycleHost(Ctarkel_demoDlg& dialog, InterruptiblePause& pause) : dialog_(dialog), pause_(pause) {}

    bool AddressSelected(int address) override;
    bool OperationSelected(Operation operation) override;
    void AttemptStarted(Operation operation, const Tally& tally) override;
    void AttemptEnded(Operation operation, const Tally& tally, bool succeeded) override;
    void TestEnded() override;
    void AppendLog(const QString& message) override;
    void ShowStatus(const StatusBlock& block) override;
    void Sleep(int milliseconds) override;
    // The result waits for the call's log line; the console's port-gone
    // line, if any, comes after it. The call and every pass end also go to
    // the console's test observations (the Statistics window).
    void CallFinished(const CallRecord& record) override;
    void PassFinished() override;

private:
    Ctarkel_demoDlg& dialog_;
    InterruptiblePause& pause_;
    std::optional<int> lastResult_;  // of the call whose line is next
};

// The console's own run state: g_testRunning, g_testCounters, g_hPort and g_reply.
CycleShared ConsoleShared();

// The cycle-test row of a card operation (scan 0, front 1, eject 2, retain 3).
int CycleRowOf(Operation operation);

}  // namespace tarkel::console
