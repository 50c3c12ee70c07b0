// The live progress line on standard output: passes, time, and per card
// operation its successes, attempts and the console's rate text. On a
// terminal it is rewritten in place ("\r"); otherwise every update is a line
// of its own. Either way updates are rate-limited.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cycle_operations.h"

namespace tarkel::runner {

using cycle::Operation;

struct OperationProgress {
    Operation operation;
    std::uint64_t attempts = 0;
    std::uint64_t successes = 0;
};

struct ProgressSnapshot {
    std::uint64_t passes = 0;
    std::chrono::milliseconds elapsed{0};
    std::vector<OperationProgress> operations;
};

// "passes 12  0:01:23  scan 38/40  95.00%  front 40/40 100.00%": complete passes,
// time since the start, and per operation successes/attempts and rate text.
std::string FormatProgress(const ProgressSnapshot& snapshot);

// True at the first call and then whenever `interval` has passed since the
// last time it said true.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;
    explicit RateLimiter(std::chrono::milliseconds interval) : interval_(interval) {}
    bool Due(Clock::time_point now);

private:
    std::chrono::milliseconds interval_;
    bool shown_ = false;
    Clock::time_point last_{};
};

class ProgressLine {
public:
    // enabled false: shows nothing at all.
    ProgressLine(std::ostream& out, bool inPlace, std::chrono::milliseconds interval, bool enabled);

    // Shows the snapshot `make` gives when an update is due.
    void Offer(const std::function<ProgressSnapshot()>& make, RateLimiter::Clock::time_point now);
    // Shows the final state whether due or not, and ends the in-place line.
    void Finish(const ProgressSnapshot& snapshot);

private:
    void Show(const std::string& text);

    std::ostream& out_;
    bool inPlace_;
    bool enabled_;
    RateLimiter limiter_;
    std::size_t shownWidth_ = 0;  // of the in-place line, to blank out a longer one
};

}  // namespace tarkel::runner
