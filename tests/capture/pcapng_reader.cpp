/*
 * Reads a whole capture into memory and walks it block by block, filling one PcapngFile.
 * ReadPcapng checks each block's framing before looking inside it, and hands the options that
 * follow the fixed fields to ReadOptions, which calls a lambda for each one. Block types other
 * than the three handled are only listed in blockTypes.
 */
#include "pcapng_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace tarkel::test {
namespace {

template <typename T>
T Get(const std::vector<std::uint8_t>& data, std::size_t at) {
    T value{};
    // Copied rather than cast, since an offset into the byte vector need not be aligned for T.
    std::memcpy(&value, data.data() + at, sizeof value);
    return value;
}

// Options from `at` to `end`: code, length, value padded to four bytes.
template <typename Sink>
void ReadOptions(const std::vector<std::uint8_t>& data, std::size_t at, std::size_t end, Sink&& sink) {
    while (at + 4 <= end) {
        const auto code = Get<std::uint16_t>(data, at);
        const auto length = Get<std::uint16_t>(data, at + 2);
        if (code == 0) return;
        sink(code, std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                             data.begin() + static_cast<std::ptrdiff_t>(at + 4 + length)));
        // The length field excludes the padding: a 5-byte value takes 8, so the next option starts
        // 12 bytes on.
        at += 4 + (length + 3u) / 4u * 4u;
    }
}

}  // namespace

std::optional<PcapngFile> ReadPcapng(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), {}};
    PcapngFile file;
    std::size_t at = 0;
    while (at + 12 <= data.size()) {
        const auto type = Get<std::uint32_t>(data, at);
        const auto length = Get<std::uint32_t>(data, at + 4);
        // Type and two length fields already take 12 bytes; this minimum also keeps the loop
        // moving forward.
        if (length < 12 || length % 4 != 0 || at + length > data.size()) return std::nullopt;
        if (Get<std::uint32_t>(data, at + length - 4) != length) return std::nullopt;
        const std::size_t body = at + 8, end = at + length - 4;
        file.blockTypes.push_back(type);
        if (type == 0x0A0D0D0A) {
            file.byteOrderMagic = Get<std::uint32_t>(data, body);
        } else if (type == 1) {
            file.linkTypes.push_back(Get<std::uint16_t>(data, body));
            std::string name;
            ReadOptions(data, body + 8, end, [&](std::uint16_t code, const std::vector<std::uint8_t>& value) {
                if (code == 2) name.assign(value.begin(), value.end());
            });
            // Pushed even when no name option came, so the index matches linkTypes.
            file.interfaceNames.push_back(name);
        } else if (type == 6) {
            PcapngPacket packet;
            packet.interfaceId = Get<std::uint32_t>(data, body);
            // The high half comes first: halves 1 and 2 give 4294967298.
            packet.micros =
                (std::uint64_t{Get<std::uint32_t>(data, body + 4)} << 32) | Get<std::uint32_t>(data, body + 8);
            const auto captured = Get<std::uint32_t>(data, body + 12);
            packet.bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(body + 20),
                                data.begin() + static_cast<std::ptrdiff_t>(body + 20 + captured));
            ReadOptions(data, body + 20 + (captured + 3u) / 4u * 4u, end,
                        [&](std::uint16_t code, const std::vector<std::uint8_t>& value) {
                            // Codes depend on the block: 2 is the flags here but the name in an
                            // interface block.
                            if (code == 2 && value.size() == 4) std::memcpy(&packet.flags, value.data(), 4);
                            if (code != 1) return;
                            const std::string text(value.begin(), value.end());
                            // Only the first such text becomes the record; a second one lands in
                            // comment.
                            const bool ours =
                                text.starts_with("tarkel-segment: ") || text.starts_with("tarkel-result: ");
                            (ours && packet.record.empty() ? packet.record : packet.comment) = text;
                        });
            file.packets.push_back(std::move(packet));
        }
        at += length;
    }
    // Rejects 1 to 11 leftover bytes; empty input yields an empty PcapngFile.
    if (at != data.size()) return std::nullopt;
    return file;
}

}  // namespace tarkel::test
