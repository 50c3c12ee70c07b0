// libFuzzer target of the frame finder. The input is cut into a stream of
// raw bytes and well-formed frames, fed in pieces of varying size, and
// searched with an `accept` that refuses some frames. Invariants:
//  - every byte fed is consumed by a frame, discarded, or still pending;
//  - the pending bytes never exceed one largest frame plus one piece;
//  - a returned frame was accepted, and its encoding occurs in the stream;
//  - the CRC of a whole encoded frame, CRC included, is 0 (MODBUS residue).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/crc16.h"
#include "protocol/frame.h"

namespace {

using tarkel::proto::Frame;
using Bytes = std::vector<std::uint8_t>;

void Check(bool condition) {
    if (!condition) std::abort();
}

// Records of [kind][length][bytes]: odd kinds become encoded answer frames
// (so the fuzzer reaches good CRCs without having to guess them), even kinds
// raw bytes.
Bytes BuildStream(const std::uint8_t* data, std::size_t size) {
    Bytes stream;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::uint8_t kind = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const std::uint8_t* body = data + at + 2;
        if (kind & 1) {
            // Address from the high bits, sequence from the kind, command from
            // the first body byte, data from the rest.
            Frame f;
            f.address = static_cast<std::uint8_t>(kind >> 4);
            f.sequence = static_cast<std::uint8_t>(kind >> 1);
            f.command = length ? body[0] : 0;
            f.data.assign(body + (length ? 1 : 0), body + length);
            const Bytes wire = tarkel::proto::EncodeFrame(tarkel::proto::kAnswerStart, f);
            Check(tarkel::proto::Crc16Modbus(wire) == 0);
            stream.insert(stream.end(), wire.begin(), wire.end());
        } else {
            stream.insert(stream.end(), body, body + length);
        }
        at += 2 + length;
    }
    stream.insert(stream.end(), data + at, data + size);
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t refuseMask = data[0];  // refuse frames whose sequence shares a bit with it
    const std::size_t piece = 1 + data[1] % 64;
    const Bytes stream = BuildStream(data + 2, size - 2);

    const auto accept = [refuseMask](const Frame& f) { return (f.sequence & refuseMask) == 0; };
    tarkel::proto::FrameFinder finder(tarkel::proto::kAnswerStart);
    std::size_t consumed = 0;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const std::size_t n = std::min(piece, stream.size() - at);
        finder.Feed({stream.data() + at, n});
        while (auto frame = finder.Next(accept)) {
            Check(accept(*frame));
            Check(frame->data.size() <= tarkel::proto::kMaxData);
            const Bytes wire = tarkel::proto::EncodeFrame(tarkel::proto::kAnswerStart, *frame);
            Check(std::search(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at + n), wire.begin(),
                              wire.end()) != stream.begin() + static_cast<std::ptrdiff_t>(at + n));
            consumed += wire.size();
        }
        Check(consumed + finder.DiscardedBytes() + finder.Pending().size() == at + n);
        Check(finder.Pending().size() <= tarkel::proto::FrameSize(tarkel::proto::kMaxData) + piece);
    }
    return 0;
}
