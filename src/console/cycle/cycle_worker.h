// One cycle-test worker thread of the console. It is made held before its
// body, the way the console has always created its worker suspended, so Start
// can reset the counters and set the run flag before the worker looks at
// them; Resume lets it go. Its pause can be cut short from outside.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "interruptible_pause.h"

namespace tarkel::console {

using cycle::InterruptiblePause;

class CycleWorker {
public:
    using Body = std::function<void(CycleWorker&)>;

    // nullptr when no thread can be made.
    static std::unique_ptr<CycleWorker> CreateSuspended(Body body);
    // A worker never resumed ends without running its body; then the thread is joined.
    ~CycleWorker();
    CycleWorker(const CycleWorker&) = delete;
    CycleWorker& operator=(const CycleWorker&) = delete;

    void Resume();
    // Wakes the body out of its pause; every later pause returns at once.
    void Interrupt() { pause_.Interrupt(); }
    // The body has returned (the thread is about to end).
    bool Finished() const { return finished_.load(); }
    void Join();

    InterruptiblePause& Pause() { return pause_; }
    // The worker whose thread is calling, or nullptr on any other thread.
    static CycleWorker* Current();
    // Workers of the process whose thread has not yet ended its body. Once
    // this reads 0, everything the workers wrote (counters included) is
    // visible to the reader.
    static int AliveCount();

private:
    CycleWorker() = default;
    void Main(const Body& body);
    void Release(bool run);

    std::mutex gateMutex_;
    std::condition_variable gateOpened_;
    bool gateOpen_ = false;
    bool runBody_ = false;
    InterruptiblePause pause_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace tarkel::console
