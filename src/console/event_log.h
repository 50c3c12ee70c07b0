// The console's event log: the one writer of the log box (control 1094).
//
// The log keeps its authoritative text (entries ending in "\r\n") and its line
// count, counted the way a multi-line text box counts lines: line breaks plus
// one. An append adds the time stamp, the message and "\r\n" at the end of the
// text and of the box; the append that finds 500 lines or more empties the log
// first, so the log cycles through at most 499 one-line entries.
//
// Threads: Append may be called from any thread. Each append is one step: it
// runs on the user-interface thread (the caller waits) with the model and the
// box updated together, so two threads appending at once both get their line
// in, one after the other. Once the dialog has begun to close, appends from
// other threads do nothing.
#pragma once

#include <QString>
#include <mutex>

namespace tarkel::ui {
class DialogBase;
}

class EventLog {
public:
    EventLog(tarkel::ui::DialogBase& dialog, int logBoxId);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Stamps the message with the local time and appends it as one entry.
    void Append(const QString& message);

    // The whole log text, with its "\r\n" line breaks (any thread).
    QString Text() const;
    // Lines the box shows: line breaks plus one; 1 for an empty log (any thread).
    int LineCount() const;

private:
    void AppendLineOnUiThread(const QString& line);

    tarkel::ui::DialogBase& dialog_;
    const int logBoxId_;
    mutable std::mutex mutex_;  // guards text_ and lineCount_
    QString text_;
    int lineCount_ = 1;
};
