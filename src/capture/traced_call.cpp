/*
 * Copies a trace record into a value that owns its bytes, then offers views of the request, the
 * received bytes and the answer within them. From checks lengths and spans once, and the view
 * methods rely on that without checking again. The views point into bytes, so they last only as
 * long as the TracedCall and its buffer stay unchanged.
 */
#include "traced_call.h"

#include "protocol/frame.h"

namespace tarkel::capture {

// Each field is read only if the record has it. The request goes into bytes first, because
// Received() starts where requestLength ends.
TracedCall TracedCall::From(const TarkelTraceRecord& record) {
    TracedCall call;
    if (TARKEL_TRACE_HAS(&record, address)) call.address = record.address;
    if (TARKEL_TRACE_HAS(&record, wallTimeMicros)) call.wallTimeMicros = record.wallTimeMicros;
    if (TARKEL_TRACE_HAS(&record, durationMicros)) call.durationMicros = record.durationMicros;
    if (TARKEL_TRACE_HAS(&record, port) && record.port != nullptr) call.port = record.port;
    if (TARKEL_TRACE_HAS(&record, command)) call.command = record.command;
    if (TARKEL_TRACE_HAS(&record, sequence)) call.sequence = record.sequence;
    if (TARKEL_TRACE_HAS(&record, result)) call.result = record.result;
    std::uint32_t received = 0;
    // A length counts only with a non-null pointer, so the copies below need to test just the
    // length.
    if (TARKEL_TRACE_HAS(&record, requestLength) && record.request != nullptr)
        call.requestLength = record.requestLength;
    if (TARKEL_TRACE_HAS(&record, received) && record.received != nullptr) received = record.receivedLength;
    call.bytes.reserve(call.requestLength + received);
    if (call.requestLength) call.bytes.assign(record.request, record.request + call.requestLength);
    if (received) call.bytes.insert(call.bytes.end(), record.received, record.received + received);
    // The offset is tested first so that the subtraction cannot wrap, as a sum of offset and
    // length could. With 10 bytes received, offset 8 and length 3 fail because only 2 bytes
    // remain.
    if (TARKEL_TRACE_HAS(&record, answerLength) && record.answerLength > 0 && record.answerOffset <= received &&
        record.answerLength <= received - record.answerOffset) {
        call.answerOffset = record.answerOffset;
        call.answerLength = record.answerLength;
    }
    // The library's segments when they cover exactly the received bytes.
    if (TARKEL_TRACE_HAS(&record, segmentCount) && record.segments != nullptr && record.segmentCount > 0) {
        // Each segment must start where the last one ended. For 12 received bytes, (0,4) and (4,8)
        // reach 12 and are kept; (0,4) and (5,7) stop at 4, and the list is cleared. The 64-bit
        // sum cannot wrap on 32-bit lengths.
        std::uint64_t next = 0;
        for (unsigned i = 0; i < record.segmentCount; ++i) {
            const TarkelTraceSegment& s = record.segments[i];
            if (s.offset != next || s.length == 0) break;
            next += s.length;
            call.segments.push_back({s.offset, s.length, static_cast<proto::SegmentKind>(s.kind)});
        }
        if (next != received) call.segments.clear();
    }
    // Classifies the bytes here when no usable segments came with the record. The expected values
    // are low bytes only, so a sequence of -1 becomes 255.
    if (call.segments.empty() && received > 0) {
        std::optional<proto::AnswerSpan> answer;
        if (call.answerLength) answer = proto::AnswerSpan{call.answerOffset, call.answerLength};
        const proto::ExpectedAnswer expected{static_cast<std::uint8_t>(call.address & 0xFF),
                                             static_cast<std::uint8_t>(call.sequence & 0xFF),
                                             static_cast<std::uint8_t>(call.command & 0xFF)};
        call.segments = proto::SegmentReceived(call.Request(), call.Received(), answer, expected);
    }
    return call;
}

// Offsets count from the first received byte, not from the start of bytes. The segment must belong
// to this call, as subspan does not check its range.
std::span<const std::uint8_t> TracedCall::BytesOf(const proto::Segment& segment) const {
    return Received().subspan(segment.offset, segment.length);
}

std::span<const std::uint8_t> TracedCall::Request() const {
    return std::span<const std::uint8_t>(bytes).first(requestLength);
}

std::span<const std::uint8_t> TracedCall::Received() const {
    return std::span<const std::uint8_t>(bytes).subspan(requestLength);
}

std::span<const std::uint8_t> TracedCall::Answer() const { return Received().subspan(answerOffset, answerLength); }

// Without an answer everything received counts as before it and DiscardedAfter is empty, so no
// byte appears in both.
std::span<const std::uint8_t> TracedCall::DiscardedBefore() const {
    return answerLength ? Received().first(answerOffset) : Received();
}

std::span<const std::uint8_t> TracedCall::DiscardedAfter() const {
    return answerLength ? Received().subspan(answerOffset + answerLength) : std::span<const std::uint8_t>();
}

std::optional<std::uint8_t> TracedCall::AnswerStatus() const {
    // An accepted answer always carries its status byte (docs/protocol.md, section 3).
    if (answerLength < proto::FrameSize(1)) return std::nullopt;
    return Answer()[proto::kHeaderSize];
}

// Starts after the header and the status byte. An answer of exactly FrameSize(1) bytes has an
// empty payload.
std::span<const std::uint8_t> TracedCall::AnswerPayload() const {
    if (answerLength < proto::FrameSize(1)) return {};
    const std::span<const std::uint8_t> answer = Answer();
    return answer.subspan(proto::kHeaderSize + 1, answer.size() - proto::FrameSize(1));
}

}  // namespace tarkel::capture
