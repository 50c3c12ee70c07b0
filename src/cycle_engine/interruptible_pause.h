// A pause that another thread can cut short: the cycle-test worker sleeps
// through it, and whoever must end the worker at once (the console closing,
// a tool being interrupted) wakes it instead of waiting out the pause.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tarkel::cycle {

class InterruptiblePause {
public:
    // Waits the given time, or less once Interrupt has been called; after
    // that every pause returns at once.
    void Sleep(int milliseconds);
    void Interrupt();
    bool Interrupted() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool interrupted_ = false;
};

}  // namespace tarkel::cycle
