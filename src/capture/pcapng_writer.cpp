/*
 * Turns traced calls into pcapng blocks and appends them to a capture file in batches. Write asks
 * InterfaceFor for the port's id, then Packet lays out one body per frame and Block wraps it and
 * queues it in pending_, which WritePending hands to the file in one fwrite. Open has to come
 * first. The first failure is kept in error_ and stops further output until the next Open, so one
 * check at Close tells whether the capture is complete.
 */
#include "pcapng_writer.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#  include <io.h>
#else
#  include <sys/stat.h>
#  include <unistd.h>
#endif

#include "bus_facts.h"

namespace tarkel::capture {
namespace {

// Block types and option codes of the pcapng format.
constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescription = 1;
constexpr std::uint32_t kEnhancedPacket = 6;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint16_t kOptEnd = 0;
constexpr std::uint16_t kOptComment = 1;
constexpr std::uint16_t kShbUserApplication = 4;
constexpr std::uint16_t kIfName = 2;
constexpr std::uint16_t kEpbFlags = 2;

// Fields in the writer's own byte order, which the section header's magic
// announces to readers.
template <typename T>
void Put(std::vector<std::uint8_t>& out, T value) {
    // The type of the argument sets the field's width, which is why callers cast or brace their
    // values to an exact size.
    std::uint8_t raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    for (std::uint8_t byte : raw) out.push_back(byte);
}

// Pads by the length of the whole buffer, which works for a single value because each buffer
// starts on a four-byte boundary and earlier fields keep it there.
void PadToFour(std::vector<std::uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

void PutBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    PadToFour(out);
}

// The length field holds the size before padding: a text of 5 bytes is stored as length 5, then 5
// bytes and 3 zeros. The field has 16 bits, so a value must stay below 65536 bytes.
void PutOption(std::vector<std::uint8_t>& out, std::uint16_t code, std::span<const std::uint8_t> value) {
    Put(out, code);
    Put(out, static_cast<std::uint16_t>(value.size()));
    PutBytes(out, value);
}

void PutTextOption(std::vector<std::uint8_t>& out, std::uint16_t code, std::string_view text) {
    PutOption(out, code, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void PutEndOfOptions(std::vector<std::uint8_t>& out) {
    Put(out, kOptEnd);
    Put(out, std::uint16_t{0});
}

}  // namespace

// An empty result makes Packet leave out the second comment.
std::string SegmentComment(proto::SegmentKind kind) {
    if (kind == proto::SegmentKind::Answer) return {};
    return std::string(proto::SegmentKindName(kind)) + "; " + std::string(kDiscardedComment);
}

std::string SegmentRecord(proto::SegmentKind kind) {
    return std::string(kSegmentMarker) + proto::SegmentKindName(kind);
}

std::string ResultRecord(int result) { return std::string(kResultMarker) + bus::ResultName(result); }

// The verdict of Close is lost here; a caller who needs it calls Close first.
PcapngWriter::~PcapngWriter() { Close(); }

// Keeps the first reason, since later errors tend to follow from it. Returns false so that callers
// can fail and return in one statement.
bool PcapngWriter::Fail(const std::string& what) {
    if (error_.empty()) error_ = path_ + ": " + what;
    return false;
}

// Close runs before path_ changes because it still checks and reports under the old path. The
// section header only joins pending_ here and reaches the file with the first write; with its
// 44-byte body it makes Bytes() 56.
bool PcapngWriter::Open(const std::string& path) {
    Close();
    path_ = path;
    error_.clear();
    interfaces_.clear();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return Fail(bus::ErrorText(errno));
    // The writer keeps whole blocks itself; unbuffered, every WritePending is
    // one write of whole blocks.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    pending_.clear();
    bytes_ = 0;

    std::vector<std::uint8_t> body;
    Put(body, kByteOrderMagic);
    Put(body, std::uint16_t{1});  // version 1.0
    Put(body, std::uint16_t{0});
    Put(body, std::int64_t{-1});  // section length not given
    PutTextOption(body, kShbUserApplication, "tarkel bench tool");
    PutEndOfOptions(body);
    lastWrite_ = std::chrono::steady_clock::now();
    return Block(kSectionHeader, body);
}

bool PcapngWriter::WritePending() {
    if (file_ == nullptr || !error_.empty()) return false;
    lastWrite_ = std::chrono::steady_clock::now();
    if (pending_.empty()) return true;
    const bool written = std::fwrite(pending_.data(), 1, pending_.size(), file_) == pending_.size();
    // Dropped even after a short write: part of the data may be in the file already, and a second
    // try would repeat it.
    pending_.clear();
    return written || Fail(bus::ErrorText(errno));
}

bool PcapngWriter::Flush() {
    if (!WritePending()) return false;
#if defined(_WIN32)
    if (::_commit(::_fileno(file_)) != 0) return Fail(bus::ErrorText(errno));
#else
    // EINVAL means the target cannot be synced, such as a pipe, and does not count as a failure.
    if (::fsync(::fileno(file_)) != 0 && errno != EINVAL) return Fail(bus::ErrorText(errno));
#endif
    return true;
}

bool PcapngWriter::Block(std::uint32_t type, const std::vector<std::uint8_t>& body) {
    if (file_ == nullptr || !error_.empty()) return false;
    // The 12 bytes are the type and the two copies of the length, the second of which lets readers
    // walk backwards. The body must already be a multiple of four long.
    const auto total = static_cast<std::uint32_t>(body.size() + 12);
    std::vector<std::uint8_t> block;
    block.reserve(total);
    Put(block, type);
    Put(block, total);
    block.insert(block.end(), body.begin(), body.end());
    Put(block, total);
    pending_.insert(pending_.end(), block.begin(), block.end());
    bytes_ += block.size();
    return true;
}

// Readers number interfaces by the order of their description blocks, so the block and the entry
// in interfaces_ must be added together, ahead of the first packet that uses the id.
std::uint32_t PcapngWriter::InterfaceFor(const std::string& port) {
    for (std::size_t id = 0; id < interfaces_.size(); ++id) {
        if (interfaces_[id] == port) return static_cast<std::uint32_t>(id);
    }
    std::vector<std::uint8_t> body;
    Put(body, kCaptureLinkType);
    Put(body, std::uint16_t{0});
    Put(body, std::uint32_t{0});  // no snapshot limit
    PutTextOption(body, kIfName, port);
    PutEndOfOptions(body);  // no if_tsresol: microseconds are the default
    Block(kInterfaceDescription, body);
    interfaces_.push_back(port);
    return static_cast<std::uint32_t>(interfaces_.size() - 1);
}

// The time stamp goes out as two 32-bit halves, high half first, whatever the byte order:
// 5,000,000,000 becomes 1 and 705,032,704. No bytes means no packet, which counts as success.
bool PcapngWriter::Packet(std::uint32_t interfaceId, std::int64_t micros, std::uint32_t direction,
                          std::span<const std::uint8_t> bytes, std::string_view record, std::string_view comment) {
    if (bytes.empty()) return true;
    const auto stamp = static_cast<std::uint64_t>(micros);
    std::vector<std::uint8_t> body;
    body.reserve(bytes.size() + 64);
    Put(body, interfaceId);
    Put(body, static_cast<std::uint32_t>(stamp >> 32));
    Put(body, static_cast<std::uint32_t>(stamp & 0xFFFFFFFFu));
    Put(body, static_cast<std::uint32_t>(bytes.size()));  // captured
    Put(body, static_cast<std::uint32_t>(bytes.size()));  // on the wire
    PutBytes(body, bytes);
    std::uint8_t flags[sizeof direction];
    std::memcpy(flags, &direction, sizeof direction);
    PutOption(body, kEpbFlags, flags);
    PutTextOption(body, kOptComment, record);  // first: the dissector takes the first marked comment
    if (!comment.empty()) PutTextOption(body, kOptComment, comment);
    PutEndOfOptions(body);
    return Block(kEnhancedPacket, body);
}

// A call without a request is skipped with success. Without an open file the call fails, and an
// earlier reason from Open stays in place.
bool PcapngWriter::Write(const TracedCall& call) {
    if (file_ == nullptr) return Fail("not open");
    if (!error_.empty()) return false;
    if (call.Request().empty()) return true;
    const std::uint32_t id = InterfaceFor(call.port);
    // The answer arrived at the end of the call; the library keeps no time
    // per received byte.
    const std::int64_t answered = call.wallTimeMicros + call.durationMicros;
    if (!Packet(id, call.wallTimeMicros, kPacketOutbound, call.Request(), ResultRecord(call.result), {})) return false;
    // These packets share one time stamp, so only the order of the blocks keeps the order of the
    // bytes on the wire.
    for (const proto::Segment& segment : call.segments)
        if (!Packet(id, answered, kPacketInbound, call.BytesOf(segment), SegmentRecord(segment.kind),
                    SegmentComment(segment.kind)))
            return false;
    // Checked after the call's last packet, so a call is not split between two writes.
    if (pending_.size() >= kWriteBytes || std::chrono::steady_clock::now() - lastWrite_ >= kWriteInterval)
        return WritePending();
    return true;
}

// POSIX lets a folder be removed (or a file be replaced) under an open file:
// every write then succeeds into a file nobody will find. Only the name
// still leading to the file that was written makes a capture.
bool PcapngWriter::StillAtItsPath() {
#if defined(_WIN32)
    return true;
#else
    struct stat written {
    }, named{};
    if (::fstat(::fileno(file_), &written) != 0) return Fail(bus::ErrorText(errno));
    // An inode number is unique only within its device, so both must match.
    if (::stat(path_.c_str(), &named) != 0 || named.st_dev != written.st_dev || named.st_ino != written.st_ino)
        return Fail("the file was removed or replaced while it was written");
    return true;
#endif
}

// Each step runs even if an earlier one failed, so the file does get closed. The path check comes
// before fclose because it needs the open descriptor. Calling Close again returns the same
// verdict.
bool PcapngWriter::Close() {
    if (file_ == nullptr) return error_.empty();
    WritePending();
    if (std::fflush(file_) != 0) Fail(bus::ErrorText(errno));
    StillAtItsPath();
    if (std::fclose(file_) != 0) Fail(bus::ErrorText(errno));
    file_ = nullptr;
    return error_.empty();
}

}  // namespace tarkel::capture
