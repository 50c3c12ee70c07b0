// The hand-over from the library's trace handler (any thread, inside a
// device call) to the bus monitor (user-interface thread). The handler copies
// the record before it takes the lock and holds the lock only to append; the
// monitor takes everything at once by swapping the list out. A monitor that
// falls behind loses the newest records beyond the limit, never the bus time.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "tarkel_trace.h"
#include "traced_call.h"

namespace tarkel::monitor {

class TraceQueue {
public:
    explicit TraceQueue(std::size_t limit);

    // The trace handler; context is the queue.
    static void TARKEL_CALL Handler(const TarkelTraceRecord* record, void* context);

    void Push(capture::TracedCall call);

    struct Batch {
        std::vector<capture::TracedCall> calls;  // oldest first
        std::uint64_t lost = 0;                  // dropped since the last Take: the queue was full
    };
    Batch Take();

private:
    const std::size_t limit_;
    std::mutex mutex_;
    std::vector<capture::TracedCall> pending_;  // guarded by mutex_
    std::uint64_t lost_ = 0;                    // guarded by mutex_
    std::size_t lastBatch_ = 0;                 // user-interface thread: size of the last batch taken
};

}  // namespace tarkel::monitor
