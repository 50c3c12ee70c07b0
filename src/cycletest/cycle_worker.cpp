/*
 * Runs a body on a thread that first waits at a gate. CreateSuspended launches the thread, Main
 * blocks until Release opens the gate, and Resume or the destructor decides whether the body runs.
 */
#include "cycle_worker.h"

#include "cycle_test_seams.h"

namespace tarkel::cycle {
namespace {
thread_local CycleWorker* t_current = nullptr;
}

std::unique_ptr<CycleWorker> CycleWorker::CreateSuspended(Body body) {
    std::unique_ptr<CycleWorker> worker(new CycleWorker);
    CycleWorker* self = worker.get();
    // The thread keeps a raw pointer to the worker, which stays valid when the unique_ptr is
    // moved; the destructor joins before the members go.
    if (!LaunchThread(self->thread_, [self, body = std::move(body)] { self->Main(body); })) return nullptr;
    return worker;
}

CycleWorker::~CycleWorker() {
    // A worker that was never resumed leaves without running its body, so Join cannot hang at the
    // gate. After Resume this changes nothing, and Join waits for the body to end.
    Release(false);
    Join();
}

void CycleWorker::Resume() { Release(true); }

void CycleWorker::Release(bool run) {
    {
        std::lock_guard lock(gateMutex_);
        // The first call wins; a later one cannot change runBody_.
        if (gateOpen_) return;
        gateOpen_ = true;
        runBody_ = run;
    }
    gateOpened_.notify_all();
}

void CycleWorker::Join() {
    if (thread_.joinable()) thread_.join();
}

CycleWorker* CycleWorker::Current() { return t_current; }

void CycleWorker::Main(const Body& body) {
    bool run;
    {
        std::unique_lock lock(gateMutex_);
        gateOpened_.wait(lock, [this] { return gateOpen_; });
        run = runBody_;
    }
    if (run) {
        t_current = this;
        body(*this);
        t_current = nullptr;
    }
    finished_.store(true);
}

}  // namespace tarkel::cycle
