/*
 * Turns each engine call into a line of text in one shared list, so a test can compare the order
 * of different calls as plain strings. A call is recorded before it is answered or a hook runs, so
 * what a hook changes shows only in later entries. PassEvents cuts that list at the pass pauses,
 * so it depends on the exact text Sleep writes.
 */
#include "recording_host.h"

namespace tarkel::test {
namespace {

// Attempts come first: one attempt without a success reads "1/0".
QString TallyText(const cycle::Tally& tally) { return QString("%1/%2").arg(tally.attempts).arg(tally.successes); }

}  // namespace

bool RecordingHost::AddressSelected(int address) {
    events << QString("address? %1").arg(address);
    return selectedAddresses.contains(address);
}

bool RecordingHost::OperationSelected(cycle::Operation operation) {
    events << QString("operation? %1").arg(cycle::OperationName(operation));
    return selectedOperations.contains(operation);
}

void RecordingHost::AttemptStarted(cycle::Operation operation, const cycle::Tally& tally) {
    events << QString("attempt %1 %2").arg(cycle::OperationName(operation), TallyText(tally));
}

void RecordingHost::AttemptEnded(cycle::Operation operation, const cycle::Tally& tally, bool succeeded) {
    events << QString("ended %1 %2 %3")
                  .arg(cycle::OperationName(operation), TallyText(tally), succeeded ? "ok" : "failed");
}

void RecordingHost::TestEnded() { events << "test ended"; }

void RecordingHost::AppendLog(const QString& message) {
    events << "log " + message;
    logLines << message;
    if (onLog) onLog(message);
}

void RecordingHost::ShowStatus(const StatusBlock& block) {
    // QChar makes the byte a character, so '1' reads "status 1" and not "status 49".
    events << QString("status %1").arg(QChar(block.cardInPosition));
    shownBlocks.push_back(block);
}

void RecordingHost::Sleep(int milliseconds) {
    events << QString("sleep %1").arg(milliseconds);
    if (onSleep) onSleep(milliseconds);
}

QStringList RecordingHost::PassEvents(int pass) const {
    QStringList out;
    // -1 means no pause has been met yet. For pass 0, the first pause raises it to 0, events are
    // then kept, and the second pause raises it to 1 and ends the loop. The last pass runs to the
    // end of the list, end events included; a pass that never ran gives an empty list.
    int seen = -1;
    for (const QString& event : events) {
        if (event == "sleep 300") {
            if (++seen > pass) break;
            continue;
        }
        if (seen == pass) out << event;
    }
    return out;
}

QStringList RecordingHost::EventsStartingWith(const QString& prefix) const {
    QStringList out;
    for (const QString& event : events)
        if (event.startsWith(prefix)) out << event;
    return out;
}

QStringList RecordingHost::WithoutSelectionReads(const QStringList& events) {
    QStringList out;
    for (const QString& event : events)
        if (!event.startsWith("address? ") && !event.startsWith("operation? ")) out << event;
    return out;
}

}  // namespace tarkel::test
