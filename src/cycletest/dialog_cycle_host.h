// The console dialog as the cycle-test engine's host: every control operation
// goes through the dialog's control layer, which carries it to the
// user-interface thread and waits for it there.
#pragma once

#include "cycle_host.h"
#include "interruptible_pause.h"

class Ctarkel_demoDlg;

namespace tarkel::cycle {

class DialogCycleHost : public CycleHost {
public:
    DialogCycleHost(Ctarkel_demoDlg& dialog, InterruptiblePause& pause) : dialog_(dialog), pause_(pause) {}

    bool IsChecked(int id) override;
    void SetText(int id, const QString& text) override;
    void Enable(int id, bool enable) override;
    void AppendLog(const QString& message) override;
    void ShowStatus(const StatusBlock& block) override;
    void Sleep(int milliseconds) override;

private:
    Ctarkel_demoDlg& dialog_;
    InterruptiblePause& pause_;
};

}  // namespace tarkel::cycle
