// Frame layout of the dispenser bus and a stream decoder for it.
//
//   start | address | sequence | command | length (2, big-endian) | data | CRC (2, low first)
//
// The length prefix frames the data; there is no byte stuffing, so a start
// byte may appear anywhere inside a frame. The decoder therefore treats every
// start byte as a candidate and never discards more than one byte at a time
// once it has found one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tarkel::proto {

constexpr std::uint8_t kRequestStart = 0xA5;  // host to device
constexpr std::uint8_t kAnswerStart = 0x5A;   // device to host
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kCrcSize = 2;
constexpr std::size_t kMaxData = 1200;

// Bytes on the wire for a frame carrying dataLength data bytes.
constexpr std::size_t FrameSize(std::size_t dataLength) { return kHeaderSize + dataLength + kCrcSize; }

struct Frame {
    std::uint8_t address = 0, sequence = 0, command = 0;
    std::vector<std::uint8_t> data;

    friend bool operator==(const Frame&, const Frame&) = default;
};

// The frame's bytes on the wire. Throws std::length_error when f.data holds
// more than kMaxData bytes.
std::vector<std::uint8_t> EncodeFrame(std::uint8_t start, const Frame& f);

// Collects received bytes and hands out the complete frames among them.
class FrameFinder {
public:
    explicit FrameFinder(std::uint8_t start);

    void Feed(std::span<const std::uint8_t> bytes);

    // The next complete frame with a good CRC that `accept` takes (no
    // `accept` takes every frame). A candidate with a bad length, a bad CRC,
    // or one that `accept` refuses costs one byte, and the search goes on
    // from the next start byte, so a real frame hidden behind or inside a
    // false start is still found. While the first candidate is incomplete, a
    // complete accepted frame further on is returned (the incomplete one was
    // then a false start). nullopt when more bytes are needed.
    std::optional<Frame> Next(const std::function<bool(const Frame&)>& accept = {});

    // Bytes dropped since construction or the last Clear().
    std::size_t DiscardedBytes() const { return discarded_; }

    // Bytes received and not yet consumed or dropped.
    std::span<const std::uint8_t> Pending() const;

    void Clear();

private:
    enum class Verdict { Complete, Invalid, Incomplete };
    struct Candidate {
        explicit Candidate(Verdict v) : verdict(v) {}
        Verdict verdict;
        std::size_t size = 0;  // whole frame size when Complete
        Frame frame;
    };

    Candidate Examine(std::size_t at, const std::function<bool(const Frame&)>& accept) const;
    std::size_t FindStart(std::size_t from) const;
    void Drop(std::size_t count);

    std::uint8_t start_;
    std::vector<std::uint8_t> buffer_;
    std::size_t head_ = 0;  // first pending byte in buffer_
    std::size_t discarded_ = 0;
};

}  // namespace tarkel::proto
