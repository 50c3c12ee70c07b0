/*
 * Carries the cycle-test engine's callbacks to the dialog's controls and to the console's
 * observations. For a device call, CallFinished records it and keeps its result, and the next
 * AppendLog writes the line and then passes that result to the dialog. Pauses go to the
 * InterruptiblePause given at construction, which must outlive the host.
 */
#include "dialog_cycle_host.h"

#include <utility>

#include "control_ids.h"
#include "cycle_observations.h"
#include "cycle_test_seams.h"
#include "globals.h"
#include "rate_text.h"
#include "tarkel_demo_dlg.h"

namespace tarkel::console {
namespace {

struct OperationRow {
    Operation operation;
    int row;
};

constexpr OperationRow kOperationRows[] = {
    {Operation::Scan, 0},
    {Operation::Front, 1},
    {Operation::Eject, 2},
    {Operation::Retain, 3},
};

QString CountText(std::int32_t count) { return QString::asprintf("%d", count); }

}  // namespace

int CycleRowOf(Operation operation) {
    for (const OperationRow& entry : kOperationRows)
        if (entry.operation == operation) return entry.row;
    return -1;  // the status query has no row
}

CycleShared ConsoleShared() { return {g_testRunning, g_testCounters, g_hPort, g_reply}; }

bool DialogCycleHost::AddressSelected(int address) { return dialog_.IsDlgButtonChecked(ids::AddressBox(address)); }

bool DialogCycleHost::OperationSelected(Operation operation) {
    const int row = CycleRowOf(operation);
    // An operation without a row counts as not selected; the test on row keeps -1 from being
    // turned into a control id.
    return row >= 0 && dialog_.IsDlgButtonChecked(ids::CycleOption(row));
}

void DialogCycleHost::AttemptStarted(Operation operation, const Tally& tally) {
    dialog_.SetDlgItemText(ids::CycleTotal(CycleRowOf(operation)), CountText(tally.attempts));
}

// A failure leaves the success field as it was; the rate follows either way.
void DialogCycleHost::AttemptEnded(Operation operation, const Tally& tally, bool succeeded) {
    const int row = CycleRowOf(operation);
    if (succeeded) dialog_.SetDlgItemText(ids::CycleSuccess(row), CountText(tally.successes));
    dialog_.SetDlgItemText(ids::CycleRate(row), cycle::RateText(tally.successes, tally.attempts));
}

void DialogCycleHost::TestEnded() {
    // Recorded before Start is enabled again. In the other order a quick new test could call
    // BeginTest first, and this late end would then mark the new test as ended.
    ConsoleObservations().TestEnded();
    dialog_.EnableDlgItem(ids::kStartTest, true);
    dialog_.EnableDlgItem(ids::kStopTest, false);
}

void DialogCycleHost::AppendLog(const QString& message) {
    dialog_.AppendLog(message);
    // The exchange empties lastResult_, so one result is noted once, and a log line with no call
    // before it notes none.
    if (const std::optional<int> result = std::exchange(lastResult_, std::nullopt)) dialog_.NotePortResult(*result);
}

void DialogCycleHost::CallFinished(const CallRecord& record) {
    lastResult_ = record.result;
    ConsoleObservations().CallFinished(record);
}

void DialogCycleHost::ShowStatus(const StatusBlock& block) { dialog_.ShowStatus(block); }

// Integer division: 250 ms with divisor 100 pauses 2 ms, and a length below the divisor becomes 0.
void DialogCycleHost::Sleep(int milliseconds) { pause_.Sleep(milliseconds / PauseDivisor()); }

void DialogCycleHost::PassFinished() { ConsoleObservations().PassFinished(); }

}  // namespace tarkel::console
