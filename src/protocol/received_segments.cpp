#include "protocol/received_segments.h"

#include <algorithm>
#include <array>

#include "protocol/commands.h"
#include "protocol/crc16.h"
#include "protocol/frame.h"

namespace tarkel::proto {
namespace {

constexpr std::array<const char*, kLastSegmentKind + 1> kNames{
    "unknown",        "echo",          "noise",           "answer",           "bad checksum",   "wrong address",
    "wrong sequence", "wrong command", "bad answer data", "incomplete frame", "surplus answer",
};

// The candidate starting at `at`: its size and kind, or nullopt when the
// bytes there cannot be an answer frame (no start byte, an impossible length).
struct Candidate {
    std::size_t size;
    SegmentKind kind;
};

std::optional<Candidate> Examine(std::span<const std::uint8_t> bytes, std::size_t at, const ExpectedAnswer& expected) {
    if (bytes[at] != kAnswerStart) return std::nullopt;
    const std::size_t left = bytes.size() - at;
    if (left < kHeaderSize) return Candidate{left, SegmentKind::Incomplete};
    const std::size_t dataLength = static_cast<std::size_t>(bytes[at + 4]) << 8 | bytes[at + 5];
    if (dataLength > kMaxData) return std::nullopt;
    const std::size_t size = FrameSize(dataLength);
    if (left < size) return Candidate{left, SegmentKind::Incomplete};
    const std::span<const std::uint8_t> frame = bytes.subspan(at, size);
    const std::uint16_t sent = static_cast<std::uint16_t>(frame[size - 2] | frame[size - 1] << 8);
    if (Crc16Modbus(frame.first(size - kCrcSize)) != sent) return Candidate{size, SegmentKind::BadChecksum};
    // The sequence first: on a bus polled in turn a late answer nearly always
    // comes from the device asked before, so it carries another address too,
    // and it is late, not an address conflict.
    if (frame[2] != expected.sequence) return Candidate{size, SegmentKind::WrongSequence};
    if (frame[1] != expected.address) return Candidate{size, SegmentKind::WrongAddress};
    if (frame[3] != expected.command) return Candidate{size, SegmentKind::WrongCommand};
    const CommandInfo* info = FindCommand(expected.command);
    if (info == nullptr || !AnswerShapeValid(*info, frame.subspan(kHeaderSize, dataLength)))
        return Candidate{size, SegmentKind::BadShape};
    return Candidate{size, SegmentKind::Surplus};
}

// As the receive loop does: a candidate that fails its checksum, or is cut
// off, while a frame starting inside it is sound (or, for a cut-off one,
// complete) was a start byte among noise.
bool FalseStart(std::span<const std::uint8_t> bytes, std::size_t at, const Candidate& candidate,
                const ExpectedAnswer& expected) {
    if (candidate.kind != SegmentKind::BadChecksum && candidate.kind != SegmentKind::Incomplete) return false;
    for (std::size_t inner = at + 1; inner < at + candidate.size; ++inner) {
        const std::optional<Candidate> later = Examine(bytes, inner, expected);
        if (!later || later->kind == SegmentKind::Incomplete) continue;
        if (candidate.kind == SegmentKind::Incomplete || later->kind != SegmentKind::BadChecksum) return true;
    }
    return false;
}

}  // namespace

std::vector<Segment> SegmentReceived(std::span<const std::uint8_t> request, std::span<const std::uint8_t> received,
                                     std::optional<AnswerSpan> answer, const ExpectedAnswer& expected) {
    std::vector<Segment> segments;
    auto add = [&segments](std::size_t offset, std::size_t length, SegmentKind kind) {
        if (length == 0) return;
        if (!segments.empty() && segments.back().kind == kind && kind == SegmentKind::Noise &&
            segments.back().offset + segments.back().length == offset) {
            segments.back().length += static_cast<std::uint32_t>(length);
            return;
        }
        segments.push_back({static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length), kind});
    };
    if (answer && (answer->length == 0 || answer->offset + answer->length > received.size())) answer.reset();

    std::size_t at = 0;
    while (at < received.size() && at < request.size() && received[at] == request[at]) ++at;
    if (answer && at > answer->offset) at = answer->offset;  // an answer is never echo
    add(0, at, SegmentKind::Echo);

    while (at < received.size()) {
        if (answer && at == answer->offset) {
            add(at, answer->length, SegmentKind::Answer);
            at += answer->length;
            continue;
        }
        const std::optional<Candidate> candidate = Examine(received, at, expected);
        const bool overlapsAnswer = candidate && answer && at < answer->offset && at + candidate->size > answer->offset;
        if (candidate && !overlapsAnswer && !FalseStart(received, at, *candidate, expected)) {
            add(at, candidate->size, candidate->kind);
            at += candidate->size;
        } else {
            add(at, 1, SegmentKind::Noise);
            ++at;
        }
    }
    return segments;
}

const char* SegmentKindName(SegmentKind kind) {
    const int index = static_cast<int>(kind);
    return index >= 1 && index <= kLastSegmentKind ? kNames[static_cast<std::size_t>(index)] : kNames[0];
}

}  // namespace tarkel::proto
