// A cycle-test host that records every call the engine makes, answers check
// boxes from a table, and lets a test act at chosen moments (a pause, a log
// line) instead of waiting in real time.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

#include "cycle_host.h"

namespace tarkel::test {

class RecordingHost : public cycle::CycleHost {
public:
    // Everything in call order: "check 1012", "text 1065 1", "enable 1049 on",
    // "log <message>", "status <byte 1>", "sleep 300".
    QStringList events;
    std::map<int, bool> ticked;                   // missing means unticked
    std::map<int, QStringList> texts;             // every text a field was given
    QStringList logLines;
    std::vector<StatusBlock> shownBlocks;
    std::vector<cycle::CallRecord> calls;
    int passes = 0;

    std::function<void(int milliseconds)> onSleep;  // runs instead of waiting
    std::function<void(const QString& line)> onLog;

    bool IsChecked(int id) override;
    void SetText(int id, const QString& text) override;
    void Enable(int id, bool enable) override;
    void AppendLog(const QString& message) override;
    void ShowStatus(const StatusBlock& block) override;
    void Sleep(int milliseconds) override;
    void CallFinished(const cycle::CallRecord& record) override { calls.push_back(record); }
    void PassFinished() override { ++passes; }

    // The events between the n-th (0-based) pass pause and the next one.
    QStringList PassEvents(int pass) const;
    // Events that are not check-box reads, for sequences where those are noise.
    static QStringList WithoutChecks(const QStringList& events);
};

}  // namespace tarkel::test
