// What the bytes heard during one answer wait were, as the library judged
// them: the echo of the host's own request, noise outside any frame, the
// accepted answer, and every other answer candidate with the reason it was
// not taken. One classification for the library's trace record, the capture
// files and the bus monitor, so that all three say the same of every byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarkel::proto {

// The numbers are those of TARKEL_SEGMENT_* in tarkel_trace.h (the library
// checks that they agree).
enum class SegmentKind : int {
    Echo = 1,           // the host's own request heard back (two-wire RS-485 adapters)
    Noise = 2,          // bytes outside any frame
    Answer = 3,         // the accepted answer
    BadChecksum = 4,    // an answer frame whose checksum is wrong
    WrongAddress = 5,   // a good frame with the sequence asked for, from another address
    WrongSequence = 6,  // a good frame with another sequence (a late answer, whatever its address)
    WrongCommand = 7,   // a good frame answering another command
    BadShape = 8,       // a good frame whose data does not fit the command's answer
    Incomplete = 9,     // a frame cut off when the wait ended
    Surplus = 10,       // a good answer that was not needed (one came already)
};
inline constexpr int kLastSegmentKind = 10;

struct Segment {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    SegmentKind kind = SegmentKind::Noise;

    bool operator==(const Segment&) const = default;
};

// What the answer had to be.
struct ExpectedAnswer {
    std::uint8_t address = 0;
    std::uint8_t sequence = 0;
    std::uint8_t command = 0;
};

struct AnswerSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// `received` cut into segments that cover every byte, in order: leading
// bytes that repeat `request` are its echo, the accepted `answer` (if any) is
// the answer, a complete answer frame elsewhere is a candidate with the
// reason it was refused, and the bytes between are noise. A candidate that
// overlaps the accepted answer was a false start: its start byte is noise.
std::vector<Segment> SegmentReceived(std::span<const std::uint8_t> request, std::span<const std::uint8_t> received,
                                     std::optional<AnswerSpan> answer, const ExpectedAnswer& expected);

// "echo", "noise", "answer", "bad checksum", "wrong address", "wrong sequence",
// "wrong command", "bad answer data", "incomplete frame", "surplus answer";
// "unknown" for other numbers.
const char* SegmentKindName(SegmentKind kind);

}  // namespace tarkel::proto
