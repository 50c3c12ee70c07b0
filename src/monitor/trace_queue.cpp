#include "trace_queue.h"

namespace tarkel::monitor {

TraceQueue::TraceQueue(std::size_t limit) : limit_(limit) {}

void TARKEL_CALL TraceQueue::Handler(const TarkelTraceRecord* record, void* context) {
    // A failed copy (no memory) must not leave the handler as an exception:
    // the library calls it from C.
    try {
        static_cast<TraceQueue*>(context)->Push(capture::TracedCall::From(*record));
    } catch (...) {
    }
}

void TraceQueue::Push(capture::TracedCall call) {
    std::lock_guard lock(mutex_);
    if (pending_.size() >= limit_) {
        ++lost_;
        return;
    }
    pending_.push_back(std::move(call));
}

TraceQueue::Batch TraceQueue::Take() {
    // The next list is made ready outside the lock, big enough for a batch
    // like the last, so that pushes rarely grow it under the lock.
    std::vector<capture::TracedCall> next;
    next.reserve(std::min(limit_, lastBatch_ + lastBatch_ / 2 + 16));
    Batch batch;
    {
        std::lock_guard lock(mutex_);
        pending_.swap(next);
        batch.lost = lost_;
        lost_ = 0;
    }
    batch.calls = std::move(next);
    lastBatch_ = batch.calls.size();
    return batch;
}

}  // namespace tarkel::monitor
