// One device call as the library's trace hook reported it (tarkel_trace.h),
// kept after the handler returned: the bus monitor's ring holds these, and
// the capture file is written from them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/received_segments.h"
#include "tarkel_trace.h"

namespace tarkel::capture {

struct TracedCall {
    std::int64_t wallTimeMicros = 0;  // when the call began, microseconds since 1970 (UTC)
    std::int64_t durationMicros = 0;
    std::string port;
    int address = 0;
    int command = 0;
    int sequence = -1;  // -1: nothing was sent
    int result = 0;
    // The request, then every byte received, in one block: one allocation a call.
    std::vector<std::uint8_t> bytes;
    std::uint32_t requestLength = 0;
    // The accepted answer within the received bytes; length 0: none.
    std::uint32_t answerOffset = 0;
    std::uint32_t answerLength = 0;
    // What every received byte was: the library's segments, or (from a
    // library that gives none) the same classification made here.
    std::vector<proto::Segment> segments;

    // A copy of what `record` points to (fields the library did not fill stay
    // at their defaults; an answer span outside the received bytes is dropped).
    static TracedCall From(const TarkelTraceRecord& record);

    std::span<const std::uint8_t> Request() const;
    std::span<const std::uint8_t> Received() const;
    std::span<const std::uint8_t> Answer() const;  // empty: no answer accepted
    std::span<const std::uint8_t> BytesOf(const proto::Segment& segment) const;
    // Received bytes that were not the answer: before it, and after it.
    std::span<const std::uint8_t> DiscardedBefore() const;
    std::span<const std::uint8_t> DiscardedAfter() const;

    bool Failed() const { return result != TARKEL_OK; }
    // The status byte of the accepted answer (0 OK, else the device's refusal).
    std::optional<std::uint8_t> AnswerStatus() const;
    // The answer's data after its status byte (empty without an answer).
    std::span<const std::uint8_t> AnswerPayload() const;
};

}  // namespace tarkel::capture
