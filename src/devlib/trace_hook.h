// The process-wide trace handler of tarkel_trace.h: who gets a record after
// every device call, and the rule by which a handler is replaced while other
// threads are delivering records.
//
// The handler and its context live together in one Sink that never changes
// after it is published through one atomic pointer, so no thread can see a
// handler with another handler's context. A replaced Sink is freed only once
// no thread can still be calling it: every delivery counts itself in one of
// two reader counters (chosen by the parity of an epoch), and an installer,
// after swapping the pointer, twice turns the epoch and waits for the counter
// it turned away from to drain. New deliveries always count in the other
// counter, so an installer never waits for more than the deliveries that had
// already started, however busy the bus is. All of it is sequentially
// consistent, so a delivery that loads the old pointer is always one the
// installer waits for.
#pragma once

#include <atomic>

#include "tarkel_trace.h"

namespace tarkel::devlib::trace_hook {

struct Sink {
    TarkelTraceHandler handler;
    void* context;
};

// The installed pair, null while the hook is off. Only Install writes it.
extern std::atomic<const Sink*> g_current;

// Whether a handler is installed: the one relaxed load a device call pays
// while the hook is off. A stale "off" can only miss a handler installed
// while the call was already ending, which the ordering rule allows.
inline bool Active() noexcept { return g_current.load(std::memory_order_relaxed) != nullptr; }

// Installs handler and context (null handler: off) and returns once the
// replaced handler runs nowhere. TARKEL_OK, or TARKEL_ERR_PARAM without memory.
// Never call it from inside a handler (the C entry refuses that first).
int Install(TarkelTraceHandler handler, void* context) noexcept;

// Gives record to the installed handler, if any, on this thread.
void Deliver(const TarkelTraceRecord& record) noexcept;

// Whether this thread is inside a handler call right now.
bool InsideHandler() noexcept;

}  // namespace tarkel::devlib::trace_hook
