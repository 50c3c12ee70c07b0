// One simulated dispenser: its card, its settings and how it answers each
// command of the bus. Pure logic, no I/O and no clock of its own: every call
// that can depend on time takes the current time, so tests drive time by hand.
//
// Behaviour beyond the command table:
// - A card pushed in (Insert) goes straight to where the termination setting
//   says: read position, rear clamp, or print position 1 for "print". A card
//   pushed in at the front is refused while entry is forbidden; the rear feed
//   (from the machine's own stacker) ignores that setting. Only one card fits
//   in the channel; a faulted machine takes no card.
// - Automatic eject: with a time of T > 0 seconds, a card that has stood at
//   the front clamp for T seconds is taken by the customer (it goes out of the
//   front, as after EJECT_OUT). T = 0 leaves it at the clamp.
// - Card-moving commands and barcode reads need a card in the channel and fail
//   with MACHINE_FAULT while the machine reports a fault; settings, the status
//   query, the counter and RESET still work, so a faulted device is still
//   found on the bus and shows its fault in the status block.
// - The reader carries the card past its scanner wherever the card stands, so
//   READ_BARCODE works at any position in the channel.
// - RESET only answers the firmware version; it moves nothing.
// - SET_MAC_ADDR answers from the old address and then answers at the new one.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "card.h"
#include "card_position.h"
#include "device_settings.h"
#include "protocol/commands.h"

namespace tarkel::sim {

using SimClock = std::chrono::steady_clock;
using TimePoint = SimClock::time_point;

struct Answer {
    proto::Status status = proto::Status::Ok;
    std::vector<std::uint8_t> payload;  // empty unless status is Ok

    friend bool operator==(const Answer&, const Answer&) = default;
};

enum class InsertResult : std::uint8_t {
    Accepted,
    EntryForbidden,  // front entry while entry is forbidden
    Occupied,        // a card already stands in the channel
    MachineFault,
    NoDevice,  // (bus level) no device at that address
};

const char* InsertResultName(InsertResult result);

// What happened to cards in this device since it was created.
struct CardCounts {
    std::uint64_t entered = 0;      // insertions accepted
    std::uint64_t refused = 0;      // insertions refused
    std::uint64_t handedOut = 0;    // EJECT_OUT
    std::uint64_t autoEjected = 0;  // taken at the front clamp after the eject time
    std::uint64_t retained = 0;     // CAPTURE_OUT

    friend bool operator==(const CardCounts&, const CardCounts&) = default;
};

constexpr std::size_t kStatusBytes = 6;

class DeviceModel {
public:
    DeviceModel(std::uint8_t address, std::string firmware, TimePoint now);

    // Runs one request (command code and request data) and returns the answer.
    Answer Execute(std::uint8_t command, std::span<const std::uint8_t> data, TimePoint now);

    // Lets time pass: the automatic eject of a card left at the front clamp.
    void Advance(TimePoint now);

    InsertResult Insert(CardSide side, Card card, TimePoint now);

    void SetMachineFault(bool fault) { machineFault_ = fault; }

    std::uint8_t Address() const { return address_; }
    CardPosition Position() const { return position_; }
    bool HasCard() const { return TraitsOf(position_).inMachine; }
    // The card in the channel, or the last card that left it.
    const std::optional<Card>& LastCard() const { return card_; }
    // When the channel last became empty (creation time if no card ever came).
    TimePoint EmptySince() const { return emptySince_; }
    const DeviceSettings& Settings() const { return settings_; }
    std::uint8_t RetainCount() const { return retainCount_; }
    bool MachineFault() const { return machineFault_; }
    const std::string& Firmware() const { return firmware_; }
    const CardCounts& Cards() const { return cards_; }

    // Bytes 0..5 of the status block, as QUERY_STATE answers them.
    std::array<std::uint8_t, kStatusBytes> StatusBytes() const;

private:
    using Handler = Answer (DeviceModel::*)(std::span<const std::uint8_t> data, TimePoint now);
    struct Route {
        proto::Command command;
        Handler handler;
    };
    static const Route* FindRoute(std::uint8_t command);

    Answer OnReset(std::span<const std::uint8_t>, TimePoint);
    Answer OnQueryState(std::span<const std::uint8_t>, TimePoint);
    Answer OnMoveCard(std::span<const std::uint8_t> data, TimePoint now);
    Answer OnEjectFront(std::span<const std::uint8_t>, TimePoint now);
    Answer OnEjectOut(std::span<const std::uint8_t>, TimePoint now);
    Answer OnCaptureBack(std::span<const std::uint8_t>, TimePoint now);
    Answer OnCaptureOut(std::span<const std::uint8_t>, TimePoint now);
    Answer OnSetTermination(std::span<const std::uint8_t> data, TimePoint);
    Answer OnEnableWork(std::span<const std::uint8_t> data, TimePoint);
    Answer OnSetAutoEjectTime(std::span<const std::uint8_t> data, TimePoint);
    Answer OnReadRecycleCount(std::span<const std::uint8_t>, TimePoint);
    Answer OnClearRecycleCount(std::span<const std::uint8_t>, TimePoint);
    Answer OnMacInit(std::span<const std::uint8_t> data, TimePoint);
    Answer OnSetMacAddr(std::span<const std::uint8_t> data, TimePoint);
    Answer OnReadBarcode(std::span<const std::uint8_t>, TimePoint);
    Answer OnSetBarcode(std::span<const std::uint8_t> data, TimePoint);

    // Moves the card in the channel to `target`, or says why it cannot.
    Answer MoveTo(CardPosition target, TimePoint now);
    void CardLeft(TimePoint when);

    static const Route kRoutes[];

    std::uint8_t address_;
    std::string firmware_;
    DeviceSettings settings_;
    CardPosition position_ = CardPosition::None;
    std::optional<Card> card_;
    TimePoint emptySince_;
    TimePoint atFrontSince_{};
    std::uint8_t retainCount_ = 0;
    bool machineFault_ = false;
    CardCounts cards_;
};

}  // namespace tarkel::sim
