/*
 * Builds the pause from a condition variable and a flag that is set once and not cleared, so an
 * interrupt that comes before a pause still ends it.
 */
#include "interruptible_pause.h"

#include <chrono>

namespace tarkel::cycle {

void InterruptiblePause::Sleep(int milliseconds) {
    std::unique_lock lock(mutex_);
    // The predicate also keeps a spurious wakeup from ending the pause early.
    wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return interrupted_; });
}

void InterruptiblePause::Interrupt() {
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    wake_.notify_all();
}

bool InterruptiblePause::Interrupted() const {
    std::lock_guard lock(mutex_);
    return interrupted_;
}

}  // namespace tarkel::cycle
