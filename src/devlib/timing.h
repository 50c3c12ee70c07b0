// Time budgets of one transaction, derived from the baud rate: a byte takes
// ten bit times on the wire (start bit, eight data bits, stop bit).
#pragma once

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

}  // namespace tarkel::devlib
