#include "ui_hand_over.h"

#include <QThread>

namespace tarkel::ui {

UiHandOver::UiHandOver() {
    connect(this, &UiHandOver::CallsWaiting, this, &UiHandOver::RunPendingCalls, Qt::QueuedConnection);
}

bool UiHandOver::Run(const std::function<void()>& fn) {
    if (QThread::currentThread() == thread()) {
        fn();
        return true;
    }
    PendingCall call{&fn};
    {
        std::lock_guard lock(mutex_);
        if (closed_.load()) return false;
        pending_.push_back(&call);
    }
    // Nothing of the caller's travels through Qt's event: the drain finds the
    // call in our queue. Should this object be destroyed first, Qt drops the
    // event; Close (which the owner calls before that) has released the call.
    emit CallsWaiting();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&call] { return call.done; });
    return call.ran;
}

void UiHandOver::RunPendingCalls() {
    for (;;) {
        PendingCall* call = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) return;
            call = pending_.front();
            pending_.pop_front();
        }
        const bool run = !closed_.load();
        if (run) (*call->fn)();
        {
            std::lock_guard lock(mutex_);
            call->ran = run;
            call->done = true;
        }
        done_.notify_all();
    }
}

void UiHandOver::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_.store(true);
        for (PendingCall* call : pending_) call->done = true;
        pending_.clear();
    }
    done_.notify_all();
}

}  // namespace tarkel::ui
