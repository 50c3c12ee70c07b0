// Everything a simulator run can be told: the devices on the bus, how cards
// are fed, which faults to inject, and how the line is published.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bus_facts.h"
#include "card.h"
#include "protocol/commands.h"

namespace tarkel::sim {

constexpr const char* kDefaultFirmware = "TARKEL-SIM V1.0";

// Automatic card feeding: whenever a device's channel has been empty for
// `delay` (from the start of the run, or from the moment the previous card
// left it: handed out, taken after the automatic eject time, or retained), a
// new card is pushed in from `side`. A front feed refused because entry is
// forbidden is tried again after another `delay` (at least 1 ms).
struct FeedOptions {
    bool automatic = false;
    CardSide side = CardSide::Front;
    std::chrono::milliseconds delay{1000};
    double qrShare = 0.25;  // share of fed cards that carry a QR code
};

// A request that "fails" is answered with `status` instead of being carried out.
struct FailRule {
    double rate = 0.0;
    proto::Status status = proto::Status::Busy;
};

// How a corrupted answer is corrupted: one byte after the header changed (the
// checksum then fails), or one header field changed and the checksum made
// good again, so the answer is a sound frame for another address, sequence
// or command.
enum class CorruptKind { Checksum, Address, Sequence, Command };
struct CorruptKindName {
    CorruptKind kind;
    const char* name;
};
inline constexpr CorruptKindName kCorruptKinds[] = {{CorruptKind::Checksum, "checksum"},
                                                    {CorruptKind::Address, "address"},
                                                    {CorruptKind::Sequence, "sequence"},
                                                    {CorruptKind::Command, "command"}};

struct FaultOptions {
    std::map<std::uint8_t, FailRule> failRate;  // by command code
    std::map<std::uint8_t, double> dropRate;    // by command code: request lost, no answer, nothing done
    double corruptRate = 0.0;                   // answer sent corrupted as corruptKind says
    CorruptKind corruptKind = CorruptKind::Checksum;
    std::chrono::milliseconds slow{0};    // extra delay before every answer
    std::set<std::uint8_t> silent;        // devices present that never answer
    std::set<std::uint8_t> machineFault;  // devices that start with a machine fault
    double noiseRate = 0.0;               // a burst of random bytes before an answer
};

struct BusOptions {
    std::vector<std::uint8_t> devices{0};  // bus addresses at start, 0..15, no repeats
    std::string firmware = kDefaultFirmware;
    std::uint64_t seed = 1;
    FeedOptions feed;
    FaultOptions faults;
};

// A line that drops out now and then, as a USB adapter next to motors does:
// after `every` on the line it is pulled for `length`, again and again.
// Off while `every` is zero.
struct UnplugCycle {
    std::chrono::milliseconds every{0};
    std::chrono::milliseconds length{0};
};

struct LineOptions {
    unsigned comNumber = 1;         // published as the link COM<n>; 0: no link
    std::filesystem::path portDir;  // empty: bus::PortDirectory()
    bool replaceLink = false;       // take over an existing link of that name
    int baud = 0;                   // 0: follow the baud the host set on the line
    bool emulateWireTime = false;   // pace answers as a real line at that baud would
    bool echo = false;              // the host hears every byte it sends first (two-wire RS-485)
    UnplugCycle unplugEvery;
};

struct SimOptions {
    BusOptions bus;
    LineOptions line;
};

}  // namespace tarkel::sim
