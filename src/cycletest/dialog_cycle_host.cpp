/*
 * Forwards the cycle test's control, log and status calls to the dialog, and its pauses to the
 * shared InterruptiblePause.
 */
#include "dialog_cycle_host.h"

#include "cycle_test_seams.h"
#include "tarkel_demo_dlg.h"

namespace tarkel::cycle {

bool DialogCycleHost::IsChecked(int id) { return dialog_.IsDlgButtonChecked(id); }

void DialogCycleHost::SetText(int id, const QString& text) { dialog_.SetDlgItemText(id, text); }

void DialogCycleHost::Enable(int id, bool enable) { dialog_.EnableDlgItem(id, enable); }

void DialogCycleHost::AppendLog(const QString& message) { dialog_.AppendLog(message); }

void DialogCycleHost::ShowStatus(const StatusBlock& block) { dialog_.ShowStatus(block); }

// The division shortens the pause by PauseDivisor(), and Interrupt on the same pause object ends
// it early.
void DialogCycleHost::Sleep(int milliseconds) { pause_.Sleep(milliseconds / PauseDivisor()); }

}  // namespace tarkel::cycle
