#include "event_log.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include "control_layer.h"
#include "local_clock.h"
#include "log_text.h"
#include "tarkel_demo_dlg.h"

namespace {

// The box keeps no undo history: every append would otherwise add to it for
// as long as the console runs.
void PrepareBox(QPlainTextEdit& box) {
    if (box.document()->isUndoRedoEnabled()) {
        box.document()->setUndoRedoEnabled(false);
    }
}

// The empty document the box is switched to when the log empties, made ahead
// of time and kept as a child of the box under this name.
constexpr char kNextDocument[] = "next log document";

QTextDocument* NextDocument(QPlainTextEdit& box) {
    return box.findChild<QTextDocument*>(QLatin1String(kNextDocument), Qt::FindDirectChildrenOnly);
}

void PrepareNextDocument(QPlainTextEdit& box) {
    if (NextDocument(box) != nullptr) {
        return;
    }
    const QTextDocument& current = *box.document();
    auto* next = new QTextDocument(&box);
    next->setObjectName(QLatin1String(kNextDocument));
    next->setDocumentLayout(new QPlainTextDocumentLayout(next));
    next->setDefaultFont(current.defaultFont());
    next->setDocumentMargin(current.documentMargin());
    next->setUndoRedoEnabled(false);
}

// Empties the box by switching it to an empty document. Freeing the full one
// means freeing the laid-out lines of up to 499 entries, several times the
// cost of an append; that, and making the next empty document, is left to the
// event loop, off the append (and off the worker waiting for it).
void EmptyBox(QPlainTextEdit& box) {
    PrepareNextDocument(box);  // only when the last one was not made yet
    QTextDocument* next = NextDocument(box);
    next->setObjectName(QString());
    QTextDocument* full = box.document();
    // The box deletes a replaced document at once only when its text control
    // owns it; owned by the box itself, it stays until freed below, or goes
    // with the box.
    full->setParent(&box);
    box.setDocument(next);
    QMetaObject::invokeMethod(
        &box,
        [&box, full] {
            delete full;
            PrepareNextDocument(box);
        },
        Qt::QueuedConnection);
}

void AddAtEnd(QPlainTextEdit& box, const QString& line) {
    QTextCursor end(box.document());
    end.movePosition(QTextCursor::End);
    end.insertText(line);
}

// Where a whole rewrite of the box would leave the view: at the left edge,
// scrolled down as far as it goes, so the newest entry is in view. The box
// repaints its whole view after every change of its text anyway, so moving the
// old pixels by a line first would be wasted work: the view scrolls with its
// updates held back and is repainted once.
void ScrollToNewest(QPlainTextEdit& box) {
    QWidget* view = box.viewport();
    const bool updates = view->updatesEnabled();
    view->setUpdatesEnabled(false);
    box.horizontalScrollBar()->setValue(box.horizontalScrollBar()->minimum());
    box.verticalScrollBar()->setValue(box.verticalScrollBar()->maximum());
    view->setUpdatesEnabled(updates);
}

}  // namespace

EventLog::EventLog(tarkel::ui::DialogBase& dialog, int logBoxId) : dialog_(dialog), logBoxId_(logBoxId) {
    if (QPlainTextEdit* box = Box()) {
        PrepareBox(*box);
        box->clear();
        PrepareNextDocument(*box);
    }
}

QPlainTextEdit* EventLog::Box() const { return dialog_.ControlAs<QPlainTextEdit>(logBoxId_); }

void EventLog::Append(const QString& message) {
    const QString line = tarkel::FormatLogStamp(tarkel::ReadLocalClock()) + message + tarkel::kLogLineEnd;
    // Refused only when a worker appends while the dialog closes: then neither
    // the model nor the box changes.
    dialog_.RunOnUiThread([this, &line] { AppendLineOnUiThread(line); });
}

void EventLog::AppendLineOnUiThread(const QString& line) {
    const int lineBreaks = tarkel::CountLineBreaks(line);
    bool emptied = false;
    {
        std::lock_guard lock(mutex_);
        // Only entries add lines, so a log at the limit is never empty.
        emptied = lineCount_ >= tarkel::kLogLinesThatEmpty;
        if (emptied) lineCount_ = 1;
        lineCount_ += lineBreaks;
    }

    QPlainTextEdit* box = Box();
    if (box == nullptr) {
        return;
    }
    PrepareBox(*box);
    if (emptied) {
        EmptyBox(*box);
    }
    AddAtEnd(*box, line);
    ScrollToNewest(*box);
}

int EventLog::LineCount() const {
    std::lock_guard lock(mutex_);
    return lineCount_;
}

void Ctarkel_demoDlg::AppendLog(const QString& message) {
    if (log_) {
        log_->Append(message);
    }
}
