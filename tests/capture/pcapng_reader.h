// A small reader of the pcapng files our writer makes, for the tests: the
// blocks in order, and of each packet its interface, time, bytes, direction
// and comments. It knows only what the writer uses (little-endian host).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::test {

struct PcapngPacket {
    std::uint32_t interfaceId = 0;
    std::uint64_t micros = 0;
    std::vector<std::uint8_t> bytes;
    std::uint32_t flags = 0;
    std::string comment;  // the last comment for people (not the tool's record)
    std::string record;   // the tool's own record: "tarkel-segment: noise", "tarkel-result: OK"
};

struct PcapngFile {
    std::vector<std::uint32_t> blockTypes;  // in file order
    std::uint32_t byteOrderMagic = 0;
    std::vector<std::uint16_t> linkTypes;  // of each interface
    std::vector<std::string> interfaceNames;
    std::vector<PcapngPacket> packets;
};

// nullopt when the file is not well formed (a block length that does not
// match its trailing copy, a block running past the end).
std::optional<PcapngFile> ReadPcapng(const std::filesystem::path& path);

}  // namespace tarkel::test
