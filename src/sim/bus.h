// The simulated bus: up to sixteen devices behind one line. Takes each
// request frame, finds the device at its address, injects the chosen faults,
// and says what (if anything) goes back on the line. Keeps the run's record.
// Not thread-safe; BusSimulator guards it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "card_factory.h"
#include "device_model.h"
#include "protocol/frame.h"
#include "sim_options.h"
#include "sim_random.h"
#include "sim_record.h"

namespace tarkel::sim {

// What goes back on the line for one request.
struct Reply {
    std::vector<std::uint8_t> bytes;     // empty: no answer at all
    std::chrono::milliseconds delay{0};  // wait before the answer starts
};

// A device's state as `show` prints it.
struct DeviceView {
    std::uint8_t address = 0;
    std::uint8_t homeAddress = 0;  // address at the start of the run
    CardPosition position = CardPosition::None;
    std::optional<Card> card;  // in the channel, or the last one that left it
    DeviceSettings settings;
    std::uint8_t retainCount = 0;
    bool machineFault = false;
    bool silent = false;
    std::array<std::uint8_t, kStatusBytes> status{};
    std::string firmware;

    std::string ToText() const;
};

class Bus {
public:
    // Throws std::invalid_argument for an address above 15 or a repeated one.
    Bus(const BusOptions& options, TimePoint now);

    Reply Handle(const proto::Frame& request, TimePoint now);

    // Lets time pass for every device: automatic eject, then automatic feed.
    void Advance(TimePoint now);

    // Pushes `card` (or a freshly made one) into the device at `address`.
    InsertResult InsertCard(std::uint8_t address, CardSide side, std::optional<Card> card, TimePoint now);

    // False when no device is at `address`.
    bool SetMachineFault(std::uint8_t address, bool fault);
    bool SetSilent(std::uint8_t address, bool silent);

    std::optional<DeviceView> View(std::uint8_t address, TimePoint now);

    void SetDiscardedBytes(std::uint64_t total) { discardedBytes_ = total; }
    SimRecord Record() const;

private:
    struct Unit {
        Unit(std::uint8_t address, const BusOptions& options, TimePoint now);

        std::uint8_t homeAddress;
        DeviceModel model;
        SimRandom random;
        CardFactory factory;
        bool silent = false;
        std::optional<TimePoint> nextFeed;
        std::uint64_t fed = 0;
    };

    Unit* Find(std::uint8_t address);
    void Feed(Unit& unit, TimePoint now);
    Answer Respond(Unit& unit, const proto::Frame& request, TimePoint now);
    bool AddressTakenByOther(const Unit& unit, std::uint8_t address) const;
    void Corrupt(std::vector<std::uint8_t>& bytes, SimRandom& random) const;
    void AddNoise(std::vector<std::uint8_t>& bytes, SimRandom& random);

    FeedOptions feed_;
    FaultOptions faults_;
    std::vector<Unit> units_;
    std::array<std::map<std::uint8_t, CommandCounts>, bus::kAddressCount> requests_;
    std::uint64_t discardedBytes_ = 0;
    std::uint64_t noiseBursts_ = 0;
};

}  // namespace tarkel::sim
