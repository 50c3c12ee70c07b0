#include "event_log.h"

#include "control_layer.h"
#include "tarkel_demo_dlg.h"

EventLog::EventLog(tarkel::ui::DialogBase& dialog, int logBoxId) : dialog_(dialog), logBoxId_(logBoxId) {}

EventLog::~EventLog() = default;

void EventLog::Append(const QString& message) { AppendLineOnUiThread(message); }

void EventLog::AppendLineOnUiThread(const QString&) {}

QString EventLog::Text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

int EventLog::LineCount() const {
    std::lock_guard lock(mutex_);
    return lineCount_;
}

void Ctarkel_demoDlg::AppendLog(const QString& message) {
    if (m_log) {
        m_log->Append(message);
    }
}
