// Time budgets of one transaction, derived from the baud rate: a byte takes
// ten bit times on the wire (start bit, eight data bits, stop bit).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>

#include "protocol/commands.h"

namespace tarkel::devlib {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

// Time a device may take between the last request byte and its first answer
// byte. TARKEL_TURNAROUND_MS (1..10000) overrides it for slow devices or
// heavily loaded test machines.
constexpr Micros kDefaultTurnaround{30'000};
// Added to every wait for scheduling jitter of host and device.
constexpr Micros kMargin{10'000};
// Longest silence tolerated inside an answer once its first byte arrived,
// on top of two byte times.
constexpr Micros kInterByteGap{20'000};

Micros Turnaround();  // reads the environment once per call; cheap enough per open
Micros WireTime(std::size_t bytes, int baud);

// Waiting limits of one transaction.
struct AnswerLimits {
    Micros firstByte;       // from the request handed to the port: no byte by then, no answer
    Micros afterFirstByte;  // from the first byte: no valid answer by then, give up
    Micros gap;             // silence after a byte that ends the wait early
};

// `roundTrip` is the network's in front of a line reached over TCP (zero for
// a local port): the request and the answer each cross it once, so the first
// byte may come that much later, and the answer's segments may arrive with
// jitter up to it, so the silence allowed inside an answer and the whole
// answer's limit grow by it too.
AnswerLimits LimitsFor(const proto::CommandInfo& command, int baud, Micros turnaround, Micros roundTrip = Micros{0});

// Longest round trip the answer deadlines allow for, unless the open's own
// (measured or given) is longer: a network this slow has stopped being one
// the bus can be run over.
constexpr Micros kRoundTripCeiling{2'000'000};

// The round trip the answer deadlines allow for on a line reached over TCP,
// following the round trip as it varies, as TCP's retransmission timer does
// (RFC 6298: a smoothed round trip SRTT and its mean deviation RTTVAR, gains
// 1/8 and 1/4): SRTT + 4 x RTTVAR, never below the longest of the last
// kRecentRoundTrips samples nor the open's round trip (the deadlines before
// any sample, and a stated ?latency=), and never above kRoundTripCeiling.
// The recent longest matters because TCP can afford a spurious timeout and
// the bus cannot: a run of samples near the mean shrinks RTTVAR within a
// dozen answers, and the next slow round trip of the same network would be
// a lost card operation. It starts at the open's round trip with no
// deviation, so a quiet network keeps the open's deadlines. A local port's
// (zero) is never sampled and stays zero.
class RoundTripEstimate {
public:
    explicit RoundTripEstimate(Micros opened)
        : floor_(opened), ceiling_(std::max(opened, kRoundTripCeiling)), smoothed_(opened), allowance_(opened) {}

    // One round trip seen on the line (beyond the ceiling counts as the ceiling).
    void Sample(Micros sample);

    Micros Allowance() const { return allowance_; }
    Micros Smoothed() const { return smoothed_; }
    Micros Deviation() const { return deviation_; }

    static constexpr std::size_t kRecentRoundTrips = 32;

private:
    std::array<Micros, kRecentRoundTrips> recent_{};  // a ring of the latest samples
    std::size_t next_ = 0;
    Micros floor_;
    Micros ceiling_;
    Micros smoothed_;
    Micros deviation_{0};
    Micros allowance_;
};

}  // namespace tarkel::devlib
