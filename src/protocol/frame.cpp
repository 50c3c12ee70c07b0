/*
 * Turns frames into wire bytes and finds frames again in a received stream. Feed appends to the
 * buffer and Next moves head_ through it, with Examine judging one position without changing
 * anything. Next returns one frame per call, so a caller drains it until nullopt after each Feed.
 * Skipped bytes go through Drop, which counts them; bytes of a returned frame do not.
 */
#include "protocol/frame.h"

#include <algorithm>
#include <stdexcept>

#include "protocol/crc16.h"

namespace tarkel::proto {
namespace {

// Reads up to header[5], so the caller must hold a whole header. Bytes 0x04 0xB0 give 1200, the
// largest length accepted.
std::size_t ReadLength(const std::uint8_t* header) { return (static_cast<std::size_t>(header[4]) << 8) | header[5]; }

}  // namespace

std::vector<std::uint8_t> EncodeFrame(std::uint8_t start, const Frame& f) {
    if (f.data.size() > kMaxData) throw std::length_error("frame data longer than kMaxData");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(FrameSize(f.data.size()));
    bytes.push_back(start);
    bytes.push_back(f.address);
    bytes.push_back(f.sequence);
    bytes.push_back(f.command);
    bytes.push_back(static_cast<std::uint8_t>(f.data.size() >> 8));
    bytes.push_back(static_cast<std::uint8_t>(f.data.size() & 0xFF));
    bytes.insert(bytes.end(), f.data.begin(), f.data.end());
    // Taken before the CRC bytes are appended, so it covers the start byte through the last data
    // byte.
    const std::uint16_t crc = Crc16Modbus(bytes);
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    return bytes;
}

FrameFinder::FrameFinder(std::uint8_t start) : start_(start) {}

void FrameFinder::Feed(std::span<const std::uint8_t> bytes) {
    // Consumed bytes are compacted away here, so the buffer never holds more
    // than one incomplete candidate (at most FrameSize(kMaxData)) plus one feed.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

// The view points into buffer_, so the next Feed or Clear invalidates it.
std::span<const std::uint8_t> FrameFinder::Pending() const {
    return std::span<const std::uint8_t>(buffer_).subspan(head_);
}

void FrameFinder::Clear() {
    buffer_.clear();
    head_ = 0;
    discarded_ = 0;
}

// Returns buffer_.size() when no start byte is left; `from` may equal the size but not exceed it.
std::size_t FrameFinder::FindStart(std::size_t from) const {
    const auto it = std::find(buffer_.begin() + static_cast<std::ptrdiff_t>(from), buffer_.end(), start_);
    return static_cast<std::size_t>(it - buffer_.begin());
}

void FrameFinder::Drop(std::size_t count) {
    head_ += count;
    discarded_ += count;
}

FrameFinder::Candidate FrameFinder::Examine(std::size_t at, const std::function<bool(const Frame&)>& accept) const {
    const std::size_t available = buffer_.size() - at;
    if (available < kHeaderSize) return Candidate(Verdict::Incomplete);
    const std::uint8_t* p = buffer_.data() + at;
    const std::size_t length = ReadLength(p);
    // Checked before waiting for more bytes; otherwise a false start with a huge length would look
    // incomplete.
    if (length > kMaxData) return Candidate(Verdict::Invalid);
    const std::size_t size = FrameSize(length);
    if (available < size) return Candidate(Verdict::Incomplete);

    const std::uint16_t crc = Crc16Modbus(std::span<const std::uint8_t>(p, kHeaderSize + length));
    const std::uint16_t sent = static_cast<std::uint16_t>(p[size - 2] | (p[size - 1] << 8));
    if (crc != sent) return Candidate(Verdict::Invalid);

    Candidate c(Verdict::Complete);
    c.size = size;
    c.frame.address = p[1];
    c.frame.sequence = p[2];
    c.frame.command = p[3];
    c.frame.data.assign(p + kHeaderSize, p + kHeaderSize + length);
    // `accept` sees only frames with a good CRC. It can see the same frame again in a later Next,
    // when a refused frame lies behind an incomplete candidate.
    if (accept && !accept(c.frame)) return Candidate(Verdict::Invalid);
    return c;
}

std::optional<Frame> FrameFinder::Next(const std::function<bool(const Frame&)>& accept) {
    for (;;) {
        const std::size_t first = FindStart(head_);
        Drop(first - head_);  // bytes before any start byte cannot begin a frame
        if (head_ == buffer_.size()) return std::nullopt;

        Candidate c = Examine(head_, accept);
        if (c.verdict == Verdict::Invalid) {
            // Only the start byte goes, since a real frame may begin inside the rejected
            // candidate.
            Drop(1);
            continue;
        }
        if (c.verdict == Verdict::Incomplete) {
            // The first candidate may be a false start whose length runs past
            // a real frame; look for a complete one further on.
            for (std::size_t at = FindStart(head_ + 1); at < buffer_.size(); at = FindStart(at + 1)) {
                Candidate later = Examine(at, accept);
                if (later.verdict == Verdict::Complete) {
                    Drop(at - head_);
                    c = std::move(later);
                    break;
                }
            }
            // head_ stays on the incomplete candidate, so a later Feed can still complete it.
            if (c.verdict != Verdict::Complete) return std::nullopt;
        }
        head_ += c.size;
        return std::move(c.frame);
    }
}

}  // namespace tarkel::proto
