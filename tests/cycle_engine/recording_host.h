// A cycle-test host that records every call the engine makes, answers the
// selection from sets, and lets a test act at chosen moments (a pause, a log
// line) instead of waiting in real time.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <set>
#include <vector>

#include "cycle_host.h"

namespace tarkel::test {

class RecordingHost : public cycle::CycleHost {
public:
    // Everything in call order: "address? 5", "operation? scan",
    // "attempt scan 1/0" (attempts/successes), "ended scan 1/1 ok",
    // "ended eject 2/0 failed", "test ended", "log <message>",
    // "status <byte 1>", "sleep 300".
    QStringList events;
    std::set<int> selectedAddresses;
    std::set<cycle::Operation> selectedOperations;
    QStringList logLines;
    std::vector<StatusBlock> shownBlocks;
    std::vector<cycle::CallRecord> calls;
    int passes = 0;

    std::function<void(int milliseconds)> onSleep;  // runs instead of waiting
    std::function<void(const QString& line)> onLog;

    bool AddressSelected(int address) override;
    bool OperationSelected(cycle::Operation operation) override;
    void AttemptStarted(cycle::Operation operation, const cycle::Tally& tally) override;
    void AttemptEnded(cycle::Operation operation, const cycle::Tally& tally, bool succeeded) override;
    void TestEnded() override;
    void AppendLog(const QString& message) override;
    void ShowStatus(const StatusBlock& block) override;
    void Sleep(int milliseconds) override;
    void CallFinished(const cycle::CallRecord& record) override { calls.push_back(record); }
    void PassFinished() override { ++passes; }

    // The events between the n-th (0-based) pass pause and the next one.
    QStringList PassEvents(int pass) const;
    // The events that start with prefix, in order.
    QStringList EventsStartingWith(const QString& prefix) const;
    // Events that are not selection reads, for sequences where those are noise.
    static QStringList WithoutSelectionReads(const QStringList& events);
};

}  // namespace tarkel::test
