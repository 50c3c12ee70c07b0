// The console's event log: the one writer of the log box (control 1094).
//
// Every entry is the time stamp, the message and "\r\n". The log keeps its
// line count, counted the way a multi-line text box counts lines: line breaks
// plus one (see CountLineBreaks for what a break is); the text itself lives in
// the box alone.
// The append that finds 500 lines or more empties the log first, so with
// one-line messages the log cycles through at most 499 entries.
//
// Instead of reading and rewriting the whole box on every append, the log adds
// the new entry at the end of the box and keeps the count itself; the box shows
// the same text, the same lines and the same view as a whole rewrite would:
// after every append the newest entry is in view, scrolled to the left edge,
// whatever the operator had scrolled to.
//
// Threads: Append may be called from any thread. The time stamp is read first;
// then the whole append (model and box) runs on the user-interface thread as
// one step while the caller waits, so two threads appending at once both get
// their line in, one after the other, in the order they reach that step. Once
// the dialog has begun to close, appends from other threads change nothing.
#pragma once

#include <QString>
#include <mutex>

class QPlainTextEdit;

namespace tarkel::ui {
class DialogBase;
}

class EventLog {
public:
    // The log box must already exist in the dialog (or the log is kept
    // without a box); the dialog outlives the log.
    EventLog(tarkel::ui::DialogBase& dialog, int logBoxId);
    ~EventLog() = default;
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Stamps the message with the local time and appends it as one entry.
    // The message is taken as it is; it may hold line breaks of its own.
    void Append(const QString& message);

    // Lines the box shows: line breaks plus one; 1 for an empty log (any thread).
    int LineCount() const;

private:
    void AppendLineOnUiThread(const QString& line);
    QPlainTextEdit* Box() const;

    tarkel::ui::DialogBase& dialog_;
    const int logBoxId_;
    mutable std::mutex mutex_;  // guards lineCount_
    int lineCount_ = 1;
};
