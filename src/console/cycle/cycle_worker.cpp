/*
 * Runs a body on its own thread behind a gate that opens once. CreateSuspended starts the thread,
 * Main waits at the gate, and Resume or the destructor opens it, with or without leave to run the
 * body.
 */
#include "cycle_worker.h"

#include "cycle_test_seams.h"

namespace tarkel::console {
namespace {
thread_local CycleWorker* t_current = nullptr;
std::atomic<int> g_alive{0};
}  // namespace

std::unique_ptr<CycleWorker> CycleWorker::CreateSuspended(Body body) {
    std::unique_ptr<CycleWorker> worker(new CycleWorker);
    CycleWorker* self = worker.get();
    g_alive.fetch_add(1);
    if (!LaunchThread(self->thread_, [self, body = std::move(body)] { self->Main(body); })) {
        g_alive.fetch_sub(1);
        return nullptr;
    }
    return worker;
}

CycleWorker::~CycleWorker() {
    Release(false);
    Join();
}

void CycleWorker::Resume() { Release(true); }

void CycleWorker::Release(bool run) {
    {
        std::lock_guard lock(gateMutex_);
        // The first release decides: after Resume, the destructor's Release(false) changes
        // nothing, and its Join waits for the body to return.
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

int CycleWorker::AliveCount() { return g_alive.load(); }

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
    // Set before the count drops, so whoever reads AliveCount() as 0 also finds every worker
    // Finished.
    finished_.store(true);
    g_alive.fetch_sub(1);
}

}  // namespace tarkel::console
