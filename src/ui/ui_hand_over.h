// The hand-over of worker calls to the user-interface thread: a worker hands
// over a function, it runs there while the worker waits, as a Windows dialog's
// SendMessage does. Used by the control operations, the event log and the
// cycle test's host.
//
// The worker queues its call and waits on our own mutex and condition
// variable, and the user-interface thread drains the queue. The wait is kept in
// our code (not in Qt's blocking queued call) so that ThreadSanitizer sees the
// hand-over as synchronisation. The drain is woken by a signal without
// arguments, connected once on the user-interface thread (compiler-checked,
// nothing looked up by name): nothing made on the worker's side travels
// through Qt's event, so no access is ordered only by Qt's own locks.
//
// Once closed, calls from other threads are refused (Run returns false without
// running them), and calls still waiting are released unrun, so no worker can
// wait on a dialog that is going away.
#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tarkel::ui {

class UiHandOver : public QObject {
    Q_OBJECT
public:
    // Made on the thread the calls are to run on (the user-interface thread).
    UiHandOver();
    UiHandOver(const UiHandOver&) = delete;
    UiHandOver& operator=(const UiHandOver&) = delete;

    // Runs fn on the context's thread and waits for it (directly when already
    // there). Returns false, without running fn, when called from another
    // thread after Close.
    bool Run(const std::function<void()>& fn);
    void Close();
    bool IsClosed() const { return closed_.load(); }

signals:
    void CallsWaiting();

private:
    struct PendingCall {
        const std::function<void()>* fn;
        bool done = false;
        bool ran = false;
    };
    void RunPendingCalls();

    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<PendingCall*> pending_;
    std::atomic<bool> closed_{false};
};

}  // namespace tarkel::ui
