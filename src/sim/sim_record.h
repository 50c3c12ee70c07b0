// The simulator's own account of a run, for tests and endurance runs to
// compare with what the host counted.
//
// Requests are counted under the bus address they were sent to (a device that
// moves with SET_MAC_ADDR is counted under its new address afterwards), per
// command code. Every request seen ends in exactly one of:
//   ok        - answered with status OK, sent intact;
//   refused   - answered with a non-zero status (by status), sent intact;
//   dropped   - not answered: no device at that address, a silent device, or
//               an injected drop;
//   corrupted - answered, but one byte of the answer was changed on purpose,
//               so the host sees a bad frame (the command itself was done).
// An answer slowed by the `slow` fault still counts as answered: a host whose
// timeout is shorter than that delay counts it as no answer.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "bus_facts.h"
#include "device_model.h"

namespace tarkel::sim {

struct CommandCounts {
    std::uint64_t seen = 0;
    std::uint64_t ok = 0;
    std::array<std::uint64_t, 9> refused{};  // by status code 1..8 (index 0 unused)
    std::uint64_t dropped = 0;
    std::uint64_t corrupted = 0;

    std::uint64_t Refused() const;
    void Add(const CommandCounts& other);
    friend bool operator==(const CommandCounts&, const CommandCounts&) = default;
};

struct AddressRecord {
    bool device = false;                             // a device answers at this address now
    std::map<std::uint8_t, CommandCounts> commands;  // by command code
    CardCounts cards;                                // of the device now at this address
    std::uint64_t fed = 0;                           // cards the feeder pushed into it

    CommandCounts Total() const;
};

struct SimRecord {
    std::array<AddressRecord, bus::kAddressCount> addresses;
    std::uint64_t discardedBytes = 0;  // received bytes that were not part of a good request
    std::uint64_t noiseBursts = 0;     // answers sent after a burst of random bytes
    std::uint64_t unplugs = 0;         // times the line was pulled

    // One line per address and command with activity, then card lines; the
    // discarded bytes, and the noise bursts and unplugs when there were any.
    std::string ToText() const;
    // {"addresses":[{"address":0,"device":true,"commands":{"QUERY_STATE":{...}},"cards":{...}}],
    //  "discardedBytes":0,"noiseBursts":0,"unplugs":0}
    std::string ToJson() const;
};

}  // namespace tarkel::sim
