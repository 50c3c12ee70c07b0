#include "trace_hook.h"

#include <array>
#include <mutex>
#include <new>
#include <thread>

namespace tarkel::devlib::trace_hook {

constinit std::atomic<const Sink*> g_current{nullptr};

namespace {

constinit std::atomic<unsigned> g_epoch{0};
// Deliveries in progress, by the parity of the epoch they read when they began.
constinit std::array<std::atomic<unsigned>, 2> g_readers{};
// One installer at a time: each one's epoch turns must not interleave.
std::mutex g_installMutex;  // not constinit: the MinGW mutex is not a constant
thread_local bool t_insideHandler = false;

// Points new deliveries at the other counter, then waits until the deliveries
// counted in the one it left have all ended.
void TurnEpochAndDrain() {
    const unsigned left = g_epoch.fetch_add(1) & 1u;
    while (g_readers[left].load() != 0) std::this_thread::yield();
}

}  // namespace

int Install(TarkelTraceHandler handler, void* context) noexcept {
    const Sink* fresh = nullptr;
    if (handler != nullptr) {
        fresh = new (std::nothrow) Sink{handler, context};
        if (fresh == nullptr) return TARKEL_ERR_PARAM;
    }
    std::lock_guard lock(g_installMutex);
    const Sink* replaced = g_current.exchange(fresh);
    // A delivery that loaded `replaced` had counted itself before that load,
    // so before the exchange, in one of the two counters: draining both, each
    // after turning new deliveries away from it, waits for exactly those.
    TurnEpochAndDrain();
    TurnEpochAndDrain();
    delete replaced;
    return TARKEL_OK;
}

void Deliver(const TarkelTraceRecord& record) noexcept {
    std::atomic<unsigned>& readers = g_readers[g_epoch.load() & 1u];
    readers.fetch_add(1);
    if (const Sink* sink = g_current.load()) {
        t_insideHandler = true;
        sink->handler(&record, sink->context);
        t_insideHandler = false;
    }
    readers.fetch_sub(1, std::memory_order_release);
}

bool InsideHandler() noexcept { return t_insideHandler; }

}  // namespace tarkel::devlib::trace_hook
