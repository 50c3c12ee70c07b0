/*
 * Models one card dispenser: a bus command or a pushed-in card goes in, a status with payload or
 * an insert result comes out, and position, settings and counters change on the way. Execute looks
 * the command up in a route table, checks its length and calls the handler; the move handlers all
 * go through MoveTo. Time is known only from the TimePoint arguments, so Execute and Insert first
 * call Advance to settle an automatic eject that has fallen due. A machine fault blocks moves,
 * inserts and barcode reads, while queries and settings still work.
 */
#include "device_model.h"

#include <algorithm>
#include <utility>

#include "bus_facts.h"
#include "protocol/frame.h"

namespace tarkel::sim {
namespace {

using proto::Command;
using proto::Status;

Answer Refuse(Status status) { return Answer{status, {}}; }
Answer Ok(std::vector<std::uint8_t> payload = {}) { return Answer{Status::Ok, std::move(payload)}; }

// A text answer must fit one frame after the status byte.
std::vector<std::uint8_t> TextPayload(const std::string& text) {
    // Longer text is cut rather than refused; the 1 taken off is the room for the status byte.
    const std::size_t size = std::min(text.size(), proto::kMaxData - 1);
    return {text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size)};
}

struct MoveCode {
    std::uint8_t code;
    CardPosition target;
};
// Print position 1 is 0x34 and print position 2 is 0x33.
constexpr MoveCode kMoveCodes[] = {
    {0x32, CardPosition::Scan},
    {0x34, CardPosition::Print1},
    {0x33, CardPosition::Print2},
};

struct TerminationCode {
    std::uint8_t code;
    Termination termination;
};
constexpr TerminationCode kTerminationCodes[] = {
    {0x30, Termination::Read},
    {0x31, Termination::Rear},
    {0x32, Termination::Print},
};

constexpr std::uint8_t kEntryAllow = 0x30, kEntryForbid = 0x31;
constexpr std::uint8_t kMaxAutoEjectSeconds = 59;
constexpr std::uint8_t kMacInitDefaults = 0x30;

// Reader mode codes as flag changes: a flag left empty keeps its value.
struct ReaderModeChange {
    std::uint8_t code;
    std::optional<bool> oneD, qr;
};
constexpr ReaderModeChange kReaderModes[] = {
    {0x32, true, false},         // only 1D
    {0x33, std::nullopt, true},  // QR on again
    {0x34, false, true},         // only QR
    {0x35, true, std::nullopt},  // 1D on again
    {0x36, true, true},          // everything on again
};

// Gives the place where a newly inserted card stops; the return after the switch serves values
// outside the enum.
CardPosition StopFor(Termination termination) {
    switch (termination) {
        case Termination::Read: return CardPosition::Read;
        case Termination::Rear: return CardPosition::RearClamp;
        case Termination::Print: return CardPosition::Print1;
    }
    return CardPosition::Read;
}

bool ReaderDecodes(const ReaderMode& reader, BarcodeKind kind) {
    switch (kind) {
        case BarcodeKind::Blank: return false;
        case BarcodeKind::OneD: return reader.oneD;
        case BarcodeKind::Qr: return reader.qr;
    }
    return false;
}

}  // namespace

const char* InsertResultName(InsertResult result) {
    switch (result) {
        case InsertResult::Accepted: return "accepted";
        case InsertResult::EntryForbidden: return "refused: entry forbidden";
        case InsertResult::Occupied: return "refused: a card is already in the channel";
        case InsertResult::MachineFault: return "refused: machine fault";
        case InsertResult::NoDevice: return "no device at that address";
    }
    return "?";
}

// Pairs commands with handlers. A command needs an entry both here and in the protocol's own
// command table, since Execute refuses it as unknown if either lookup fails.
const DeviceModel::Route DeviceModel::kRoutes[] = {
    {Command::Reset, &DeviceModel::OnReset},
    {Command::QueryState, &DeviceModel::OnQueryState},
    {Command::MoveCard, &DeviceModel::OnMoveCard},
    {Command::EjectFront, &DeviceModel::OnEjectFront},
    {Command::EjectOut, &DeviceModel::OnEjectOut},
    {Command::CaptureBack, &DeviceModel::OnCaptureBack},
    {Command::CaptureOut, &DeviceModel::OnCaptureOut},
    {Command::SetTerminationPos, &DeviceModel::OnSetTermination},
    {Command::EnableWork, &DeviceModel::OnEnableWork},
    {Command::SetAutoEjectTime, &DeviceModel::OnSetAutoEjectTime},
    {Command::ReadRecycleCount, &DeviceModel::OnReadRecycleCount},
    {Command::ClearRecycleCount, &DeviceModel::OnClearRecycleCount},
    {Command::MacInit, &DeviceModel::OnMacInit},
    {Command::SetMacAddr, &DeviceModel::OnSetMacAddr},
    {Command::ReadBarcode, &DeviceModel::OnReadBarcode},
    {Command::SetBarcode, &DeviceModel::OnSetBarcode},
};

DeviceModel::DeviceModel(std::uint8_t address, std::string firmware, TimePoint now)
    : address_(address), firmware_(std::move(firmware)), emptySince_(now) {}

const DeviceModel::Route* DeviceModel::FindRoute(std::uint8_t command) {
    for (const Route& route : kRoutes) {
        if (proto::ToByte(route.command) == command) return &route;
    }
    return nullptr;
}

Answer DeviceModel::Execute(std::uint8_t command, std::span<const std::uint8_t> data, TimePoint now) {
    Advance(now);
    const proto::CommandInfo* info = proto::FindCommand(command);
    const Route* route = FindRoute(command);
    if (info == nullptr || route == nullptr) return Refuse(Status::UnknownCommand);
    // Handlers read data[0] without testing the size and rely on this exact match, so the commands
    // that take a parameter need a request length of at least 1 in the protocol table.
    if (data.size() != info->requestLength) return Refuse(Status::BadLength);
    return (this->*(route->handler))(data, now);
}

// Lets the customer take a card whose time at the front clamp is up; an eject time of 0 turns this
// off. Repeated calls count the card once, since it no longer stands at the clamp after the first.
void DeviceModel::Advance(TimePoint now) {
    if (position_ != CardPosition::FrontClamp || settings_.autoEjectSeconds == 0) return;
    const TimePoint due = atFrontSince_ + std::chrono::seconds(settings_.autoEjectSeconds);
    if (now < due) return;
    position_ = CardPosition::OutFront;
    ++cards_.autoEjected;
    // The channel counts as empty from the due time, not from the call: a card at the front since
    // second 10 with a limit of 5 left at 15, even if the next call comes at 60.
    CardLeft(due);
}

InsertResult DeviceModel::Insert(CardSide side, Card card, TimePoint now) {
    // Must come first, or a card whose time at the front has run out would still count as
    // occupying the channel.
    Advance(now);
    InsertResult result = InsertResult::Accepted;
    // The first matching reason is reported: a fault hides an occupied channel, which hides a
    // forbidden entry. Only entry from the front can be forbidden.
    if (machineFault_) {
        result = InsertResult::MachineFault;
    } else if (HasCard()) {
        result = InsertResult::Occupied;
    } else if (side == CardSide::Front && !settings_.entryAllowed) {
        result = InsertResult::EntryForbidden;
    }
    if (result != InsertResult::Accepted) {
        ++cards_.refused;
        return result;
    }
    card_ = std::move(card);
    position_ = StopFor(settings_.termination);
    ++cards_.entered;
    return result;
}

std::array<std::uint8_t, kStatusBytes> DeviceModel::StatusBytes() const {
    const PositionTraits& traits = TraitsOf(position_);
    // The order of the bytes is part of the answer to QueryState. The flags are the characters '0'
    // and '1', and the entry flag is inverted, '1' meaning forbidden; the sensor bits and the
    // eject seconds are raw numbers.
    return {
        traits.sensors,
        static_cast<std::uint8_t>(traits.inMachine ? '1' : '0'),
        static_cast<std::uint8_t>(settings_.entryAllowed ? '0' : '1'),
        static_cast<std::uint8_t>(machineFault_ ? '1' : '0'),
        static_cast<std::uint8_t>(settings_.termination),
        settings_.autoEjectSeconds,
    };
}

// Common path of the move commands. A refused move changes nothing, so callers count a card only
// after an Ok.
Answer DeviceModel::MoveTo(CardPosition target, TimePoint now) {
    if (machineFault_) return Refuse(Status::MachineFault);
    if (!HasCard()) return Refuse(Status::NoCard);
    position_ = target;
    // Every move to the front clamp restarts the eject time, even for a card that is already
    // there.
    if (target == CardPosition::FrontClamp) atFrontSince_ = now;
    if (!TraitsOf(target).inMachine) CardLeft(now);
    return Ok();
}

void DeviceModel::CardLeft(TimePoint when) { emptySince_ = when; }

// Only answers with the firmware text; settings, counters and the card stay as they are.
Answer DeviceModel::OnReset(std::span<const std::uint8_t>, TimePoint) { return Ok(TextPayload(firmware_)); }

Answer DeviceModel::OnQueryState(std::span<const std::uint8_t>, TimePoint) {
    const auto bytes = StatusBytes();
    return Ok({bytes.begin(), bytes.end()});
}

Answer DeviceModel::OnMoveCard(std::span<const std::uint8_t> data, TimePoint now) {
    for (const MoveCode& move : kMoveCodes) {
        if (move.code == data[0]) return MoveTo(move.target, now);
    }
    return Refuse(Status::BadParameter);
}

Answer DeviceModel::OnEjectFront(std::span<const std::uint8_t>, TimePoint now) {
    return MoveTo(CardPosition::FrontClamp, now);
}

Answer DeviceModel::OnEjectOut(std::span<const std::uint8_t>, TimePoint now) {
    Answer answer = MoveTo(CardPosition::OutFront, now);
    if (answer.status == Status::Ok) ++cards_.handedOut;
    return answer;
}

Answer DeviceModel::OnCaptureBack(std::span<const std::uint8_t>, TimePoint now) {
    return MoveTo(CardPosition::RearClamp, now);
}

Answer DeviceModel::OnCaptureOut(std::span<const std::uint8_t>, TimePoint now) {
    Answer answer = MoveTo(CardPosition::RetainBin, now);
    if (answer.status == Status::Ok) {
        ++retainCount_;  // one byte: wraps from 255 to 0
        ++cards_.retained;
    }
    return answer;
}

Answer DeviceModel::OnSetTermination(std::span<const std::uint8_t> data, TimePoint) {
    for (const TerminationCode& entry : kTerminationCodes) {
        if (entry.code == data[0]) {
            // Takes effect at the next insert; a card already in the channel stays where it is.
            settings_.termination = entry.termination;
            return Ok();
        }
    }
    return Refuse(Status::BadParameter);
}

Answer DeviceModel::OnEnableWork(std::span<const std::uint8_t> data, TimePoint) {
    if (data[0] != kEntryAllow && data[0] != kEntryForbid) return Refuse(Status::BadParameter);
    settings_.entryAllowed = data[0] == kEntryAllow;
    return Ok();
}

Answer DeviceModel::OnSetAutoEjectTime(std::span<const std::uint8_t> data, TimePoint) {
    if (data[0] > kMaxAutoEjectSeconds) return Refuse(Status::BadParameter);
    // A card already at the front clamp is measured from its arrival there, so the new limit also
    // counts the time it has spent waiting.
    settings_.autoEjectSeconds = data[0];
    return Ok();
}

Answer DeviceModel::OnReadRecycleCount(std::span<const std::uint8_t>, TimePoint) { return Ok({retainCount_}); }

Answer DeviceModel::OnClearRecycleCount(std::span<const std::uint8_t>, TimePoint) {
    retainCount_ = 0;
    return Ok();
}

Answer DeviceModel::OnMacInit(std::span<const std::uint8_t> data, TimePoint) {
    if (data[0] != kMacInitDefaults) return Refuse(Status::BadParameter);  // data[1] is reserved
    // Only what is in settings_ returns to its defaults; the address, the retain count and the
    // card are kept outside it and survive.
    settings_ = DeviceSettings{};
    return Ok();
}

Answer DeviceModel::OnSetMacAddr(std::span<const std::uint8_t> data, TimePoint) {
    if (data[0] > bus::kHighestAddress) return Refuse(Status::BadParameter);
    address_ = data[0];
    return Ok();
}

Answer DeviceModel::OnReadBarcode(std::span<const std::uint8_t>, TimePoint) {
    if (machineFault_) return Refuse(Status::MachineFault);
    if (!HasCard()) return Refuse(Status::NoCard);
    // HasCard has to pass before card_ is dereferenced here.
    if (!ReaderDecodes(settings_.reader, card_->kind)) return Refuse(Status::BarcodeUnreadable);
    return Ok(TextPayload(card_->data));
}

Answer DeviceModel::OnSetBarcode(std::span<const std::uint8_t> data, TimePoint) {
    // A mode code changes only the flags it names: starting from 1D only, 0x33 gives both codes,
    // while 0x34 gives QR only.
    for (const ReaderModeChange& change : kReaderModes) {
        if (change.code != data[0]) continue;
        if (change.oneD) settings_.reader.oneD = *change.oneD;
        if (change.qr) settings_.reader.qr = *change.qr;
        return Ok();
    }
    return Refuse(Status::BadParameter);
}

}  // namespace tarkel::sim
