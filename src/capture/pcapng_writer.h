// Capture files of bus traffic in the pcapng format, which Wireshark, tshark
// and every other pcap tool read (docs/protocol.md, "Capture files"):
//   - one section header, then one interface description per port name
//     (if_name = the port), link type USER0 (147), time stamps in microseconds;
//   - one enhanced packet per frame on the wire: the request (outbound), then
//     what came back (inbound), one packet per segment of the library's
//     classification (proto::SegmentReceived): its echo, noise, the accepted
//     answer and every refused answer candidate. The direction is in the
//     packet's flags option;
//   - the tool's own record of every packet, its first comment, which only
//     the dissector reads: "tarkel-result: <the call's result>" on the
//     request ("tarkel-result: PORT_GONE"), "tarkel-segment: <kind>" on each
//     received packet ("tarkel-segment: answer", "tarkel-segment: noise");
//     a refused packet also carries a comment for people, SegmentComment(kind):
//     "echo; discarded by the library", "bad checksum; discarded by the
//     library", ... which nothing reads back (a user may add comments of
//     their own: editcap -a, Wireshark's packet comments).
//
// The file grows by whole calls: a call's blocks are kept in memory and
// written with those of the calls before it at least every kWriteInterval (or
// once kWriteBytes are waiting), in one write. A program killed at any moment
// leaves a capture that ends after a whole block, which every reader takes
// in full; at most the last kWriteInterval of calls is lost.
// Plain C++: used by the console's bus monitor and by tarkel_cycle.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "traced_call.h"

namespace tarkel::capture {

// Link type of the capture files: USER0, reserved for private protocols.
inline constexpr std::uint16_t kCaptureLinkType = 147;
// Direction values of the packet flags option (pcapng, epb_flags bits 0-1).
inline constexpr std::uint32_t kPacketInbound = 1;   // device to host
inline constexpr std::uint32_t kPacketOutbound = 2;  // host to device
// Comment of every packet of bytes the library did not take as the answer.
inline constexpr std::string_view kDiscardedComment = "discarded by the library";
// The people's comment of a received segment's packet: "<kind>; discarded by
// the library" (proto::SegmentKindName), empty for the accepted answer.
std::string SegmentComment(proto::SegmentKind kind);
// The tool's own record, the first comment of every packet (the dissector
// reads these and nothing else): the markers, then the kind or the result.
inline constexpr std::string_view kSegmentMarker = "tarkel-segment: ";
inline constexpr std::string_view kResultMarker = "tarkel-result: ";
// "tarkel-segment: <kind>" (proto::SegmentKindName).
std::string SegmentRecord(proto::SegmentKind kind);
// "tarkel-result: <bus::ResultName(result)>".
std::string ResultRecord(int result);

inline constexpr std::chrono::seconds kWriteInterval{1};
inline constexpr std::size_t kWriteBytes = std::size_t{64} * 1024;

class PcapngWriter {
public:
    PcapngWriter() = default;
    ~PcapngWriter();
    PcapngWriter(const PcapngWriter&) = delete;
    PcapngWriter& operator=(const PcapngWriter&) = delete;

    // Creates (or empties) path and writes the section header; false, with
    // Error() saying why, when it cannot.
    bool Open(const std::string& path);
    // The packets of one call (none for a call that sent nothing). False
    // once anything failed to write; later calls then do nothing.
    bool Write(const TracedCall& call);
    // Writes what waits and puts the file on the disk (fsync); false once
    // anything failed.
    bool Flush();
    // Writes what waits and closes; false when that failed, when the
    // path no longer leads to the file written (its folder was removed), or
    // when anything failed since Open.
    bool Close();

    bool IsOpen() const { return file_ != nullptr; }
    // The file's length once everything waiting is written.
    std::uint64_t Bytes() const { return bytes_; }
    // "<path>: <reason>" of the first failure; empty while all went well.
    const std::string& Error() const { return error_; }

private:
    bool Block(std::uint32_t type, const std::vector<std::uint8_t>& body);
    bool Packet(std::uint32_t interfaceId, std::int64_t micros, std::uint32_t direction,
                std::span<const std::uint8_t> bytes, std::string_view record, std::string_view comment);
    std::uint32_t InterfaceFor(const std::string& port);
    bool Fail(const std::string& what);
    bool StillAtItsPath();
    bool WritePending();

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string error_;
    std::vector<std::string> interfaces_;  // port name of each interface id
    std::vector<std::uint8_t> pending_;    // whole blocks not written yet
    std::uint64_t bytes_ = 0;
    std::chrono::steady_clock::time_point lastWrite_{};
};

}  // namespace tarkel::capture
