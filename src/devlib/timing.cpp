#include "timing.h"

#include <cstdlib>

#include "protocol/frame.h"

namespace tarkel::devlib {

Micros Turnaround() {
    const char* text = std::getenv("TARKEL_TURNAROUND_MS");
    if (text == nullptr || *text == '\0') return kDefaultTurnaround;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (*end != '\0' || ms < 1 || ms > 10'000) return kDefaultTurnaround;
    return Micros{ms * 1000};
}

Micros WireTime(std::size_t bytes, int baud) {
    // Rounded up so that a budget is never a microsecond short.
    const long long bits = static_cast<long long>(bytes) * 10;
    return Micros{(bits * 1'000'000 + baud - 1) / baud};
}

AnswerLimits LimitsFor(const proto::CommandInfo& command, int baud, Micros turnaround, Micros roundTrip) {
    const Micros request = WireTime(proto::FrameSize(command.requestLength), baud);
    const Micros largestAnswer = WireTime(proto::FrameSize(1 + command.maxOkPayload), baud);
    AnswerLimits limits{};
    limits.firstByte = request + turnaround + roundTrip + kMargin;
    // One full inter-byte gap is allowed inside the answer, on top of its wire time.
    limits.afterFirstByte = largestAnswer * 3 / 2 + kInterByteGap + roundTrip + kMargin;
    limits.gap = kInterByteGap + WireTime(2, baud) + roundTrip;
    return limits;
}

void RoundTripEstimate::Sample(Micros sample) {
    // Quicker ones count in full, below the floor too: a jittery network
    // shows its spread on both sides, and the deviation it gives is what
    // covers its slow round trips (the floor keeps the quick ones from
    // shortening the deadlines).
    sample = std::clamp(sample, Micros{0}, ceiling_);
    // RFC 6298, 2.3: the deviation first, against the old smoothed value.
    const Micros difference = sample > smoothed_ ? sample - smoothed_ : smoothed_ - sample;
    deviation_ += (difference - deviation_) / 4;
    smoothed_ += (sample - smoothed_) / 8;
    recent_[next_] = sample;
    next_ = (next_ + 1) % recent_.size();
    const Micros recentLongest = *std::max_element(recent_.begin(), recent_.end());
    allowance_ = std::clamp(std::max(smoothed_ + 4 * deviation_, recentLongest), floor_, ceiling_);
}

}  // namespace tarkel::devlib
