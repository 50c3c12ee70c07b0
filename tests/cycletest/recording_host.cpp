/*
 * Logs the engine's calls on numbered controls as text in one list, writing each entry before any
 * answer or hook, so the list keeps true call order. Texts are also kept by control, and
 * PassEvents splits the list at the 300 ms pauses.
 */
#include "recording_host.h"

namespace tarkel::test {

bool RecordingHost::IsChecked(int id) {
    events << QString("check %1").arg(id);
    // Uses find because operator[] would add an entry for each id asked about.
    auto it = ticked.find(id);
    return it != ticked.end() && it->second;
}

void RecordingHost::SetText(int id, const QString& text) {
    events << QString("text %1 %2").arg(id).arg(text);
    // Appends, so earlier texts of the field stay and its last entry is the current one.
    texts[id] << text;
}

void RecordingHost::Enable(int id, bool enable) {
    events << QString("enable %1 %2").arg(id).arg(enable ? "on" : "off");
}

void RecordingHost::AppendLog(const QString& message) {
    events << "log " + message;
    logLines << message;
    if (onLog) onLog(message);
}

void RecordingHost::ShowStatus(const StatusBlock& block) {
    events << QString("status %1").arg(QChar(block.cardInPosition));
    shownBlocks.push_back(block);
}

void RecordingHost::Sleep(int milliseconds) {
    events << QString("sleep %1").arg(milliseconds);
    if (onSleep) onSleep(milliseconds);
}

QStringList RecordingHost::PassEvents(int pass) const {
    QStringList out;
    int seen = -1;
    for (const QString& event : events) {
        if (event == "sleep 300") {
            // The pause after the wanted pass ends the search; the last pass has none and runs to
            // the end of the list.
            if (++seen > pass) break;
            continue;
        }
        if (seen == pass) out << event;
    }
    return out;
}

QStringList RecordingHost::WithoutChecks(const QStringList& events) {
    QStringList out;
    for (const QString& event : events)
        if (!event.startsWith("check ")) out << event;
    return out;
}

}  // namespace tarkel::test
