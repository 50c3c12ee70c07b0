/*
 * Simulates several devices on one shared bus, moved forward only by the times callers pass in.
 * Handle takes a request through the whole path: it brings all devices up to date, finds the one
 * addressed, and then drops the request, refuses it by an injected fault or lets the device model
 * execute it. The encoded answer may still be corrupted or get noise in front. Each device draws
 * from its own random generator, so the order and number of draws in this path decide whether a
 * run with the same seed repeats.
 */
#include "bus.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace tarkel::sim {
namespace {

using proto::Command;
using proto::Status;

// Without this floor, a refused feed with a delay of zero would be due again at the same instant.
constexpr std::chrono::milliseconds kMinFeedRetry{1};
// What a line picks up while its driver turns round: a few stray bytes.
constexpr std::uint64_t kMaxNoiseBytes = 8;

// Answer data on the wire: the status byte, then the payload.
std::vector<std::uint8_t> AnswerData(const Answer& answer) {
    std::vector<std::uint8_t> data(1 + answer.payload.size());
    data[0] = proto::ToByte(answer.status);
    std::copy(answer.payload.begin(), answer.payload.end(), data.begin() + 1);
    return data;
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Room for a space, two hex digits and the terminating zero.
    char hex[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(hex, sizeof hex, text.empty() ? "%02X" : " %02X", unsigned{byte});
        text += hex;
    }
    return text;
}

const char* TerminationName(Termination termination) {
    switch (termination) {
        case Termination::Read: return "read";
        case Termination::Rear: return "rear";
        case Termination::Print: return "print";
    }
    return "?";
}

std::string ReaderName(const ReaderMode& reader) {
    if (reader.oneD && reader.qr) return "1D+QR";
    if (reader.oneD) return "1D only";
    if (reader.qr) return "QR only";
    return "off";
}

}  // namespace

std::string DeviceView::ToText() const {
    // Byte-sized values are converted with unsigned{} below, because a stream would print them as
    // characters.
    std::ostringstream out;
    out << "address " << unsigned{address} << " (started at " << unsigned{homeAddress} << "): card "
        << TraitsOf(position).name;
    if (card) out << ' ' << BarcodeKindName(card->kind) << " \"" << card->data << '"';
    out << ", entry " << (settings.entryAllowed ? "allowed" : "forbidden") << ", stops at "
        << TerminationName(settings.termination) << ", auto eject " << unsigned{settings.autoEjectSeconds}
        << " s, reader " << ReaderName(settings.reader) << ", retain count " << unsigned{retainCount} << ", machine "
        << (machineFault ? "FAULT" : "normal") << (silent ? ", silent" : "") << ", status " << HexBytes(status)
        << ", firmware \"" << firmware << '"';
    return out.str();
}

Bus::Bus(const BusOptions& options, TimePoint now) : feed_(options.feed), faults_(options.faults) {
    units_.reserve(options.devices.size());
    for (std::uint8_t address : options.devices) {
        if (address >= bus::kAddressCount) throw std::invalid_argument("bus address above 15");
        // Find returns the first match, so a second device at the same address could not be
        // reached.
        if (Find(address) != nullptr) throw std::invalid_argument("bus address given twice");
        units_.emplace_back(address, options, now);
    }
}

// The seed combines the run's seed with the starting address, so draws for one device do not shift
// those of another.
Bus::Unit::Unit(std::uint8_t address, const BusOptions& options, TimePoint now)
    : homeAddress(address),
      model(address, options.firmware, now),
      random(DeviceSeed(options.seed, address)),
      factory(address, options.feed.qrShare),
      silent(options.faults.silent.contains(address)) {
    model.SetMachineFault(options.faults.machineFault.contains(address));
}

// Matches the address a device has now, which can differ from its homeAddress after a SetMacAddr.
// The pointer leads into units_ and must not be kept across a change of that vector.
Bus::Unit* Bus::Find(std::uint8_t address) {
    for (Unit& unit : units_) {
        if (unit.model.Address() == address) return &unit;
    }
    return nullptr;
}

bool Bus::AddressTakenByOther(const Unit& unit, std::uint8_t address) const {
    // The device itself is left out, so it may be given the address it already has.
    return std::any_of(units_.begin(), units_.end(),
                       [&](const Unit& other) { return &other != &unit && other.model.Address() == address; });
}

Reply Bus::Handle(const proto::Frame& request, TimePoint now) {
    // The address indexes requests_ below, so one out of range has to leave here; it gets an empty
    // reply and is not counted.
    if (request.address >= bus::kAddressCount) return {};
    Advance(now);
    CommandCounts& counts = requests_[request.address][request.command];
    // Counted even when no device has this address. Each request seen then ends in exactly one of
    // dropped, corrupted, ok or refused.
    ++counts.seen;

    Unit* unit = Find(request.address);
    const auto drop = faults_.dropRate.find(request.command);
    // Chance is reached only for a present, answering device with a drop rate for this command, so
    // other requests use up no draw here. A dropped request is not executed and leaves the device
    // as it was.
    if (unit == nullptr || unit->silent || (drop != faults_.dropRate.end() && unit->random.Chance(drop->second))) {
        ++counts.dropped;
        return {};
    }

    const Answer answer = Respond(*unit, request, now);
    // The answer carries the address of the request, not the device's present one. A device moved
    // from 3 to 5 thus confirms from 3, and is found only at 5 afterwards.
    const proto::Frame frame{request.address, request.sequence, request.command, AnswerData(answer)};
    Reply reply{proto::EncodeFrame(proto::kAnswerStart, frame), faults_.slow};

    // The command has already been carried out at this point: a corrupted answer hides its result
    // but does not undo it.
    if (unit->random.Chance(faults_.corruptRate)) {
        Corrupt(reply.bytes, unit->random);
        ++counts.corrupted;
    } else if (answer.status == Status::Ok) {
        ++counts.ok;
    } else {
        ++counts.refused[proto::ToByte(answer.status)];
    }
    // Drawn after the corruption, so a run without noise draws as before.
    if (unit->random.Chance(faults_.noiseRate)) AddNoise(reply.bytes, unit->random);
    return reply;
}

Answer Bus::Respond(Unit& unit, const proto::Frame& request, TimePoint now) {
    const auto fail = faults_.failRate.find(request.command);
    // An injected failure returns before the model sees the command, so the device's state does
    // not change.
    if (fail != faults_.failRate.end() && unit.random.Chance(fail->second.rate)) {
        return Answer{fail->second.status, {}};
    }
    // Two devices at one address would answer on top of each other; the
    // simulated devices refuse to move onto an address already in use.
    if (request.command == proto::ToByte(Command::SetMacAddr) && request.data.size() == 1 &&
        AddressTakenByOther(unit, request.data[0])) {
        return Answer{Status::BadParameter, {}};
    }
    return unit.model.Execute(request.command, request.data, now);
}

// Checksum: changes one byte after the header, so the length still frames
// the answer and the CRC (which catches every single-byte change) marks it
// bad. The others change one header field and make the CRC good again.
void Bus::Corrupt(std::vector<std::uint8_t>& bytes, SimRandom& random) const {
    if (faults_.corruptKind == CorruptKind::Checksum) {
        const std::size_t span = bytes.size() - proto::kHeaderSize;
        const std::size_t at = proto::kHeaderSize + static_cast<std::size_t>(random.Below(span));
        // The mask lies between 1 and 255 and is never 0, so the XOR is sure to alter the byte.
        bytes[at] ^= static_cast<std::uint8_t>(1 + random.Below(255));
        return;
    }
    // The finished bytes are decoded back into a frame, so that encoding it again gives a matching
    // CRC for the changed field.
    proto::FrameFinder finder(proto::kAnswerStart);
    finder.Feed(bytes);
    std::optional<proto::Frame> frame = finder.Next();
    if (!frame) return;
    const auto other = static_cast<std::uint8_t>(1 + random.Below(255));
    switch (faults_.corruptKind) {
        case CorruptKind::Address:
            // The shift is 1 to 15 in a ring of 16, so the result is never the original: address
            // 14 with a draw of 3 gives 18 % 16 = 2.
            frame->address = static_cast<std::uint8_t>((frame->address + 1 + random.Below(15)) % bus::kAddressCount);
            break;
        // Wraps at 256: sequence 250 plus 10 becomes 4. As the amount is never 0, the number
        // always differs.
        case CorruptKind::Sequence: frame->sequence = static_cast<std::uint8_t>(frame->sequence + other); break;
        case CorruptKind::Command:
            frame->command = static_cast<std::uint8_t>(frame->command ^ 0x01);  // the neighbouring command
            break;
        case CorruptKind::Checksum: break;
    }
    bytes = proto::EncodeFrame(proto::kAnswerStart, *frame);
}

// Random bytes, start bytes included, ahead of the answer's own.
void Bus::AddNoise(std::vector<std::uint8_t>& bytes, SimRandom& random) {
    std::vector<std::uint8_t> noise(1 + random.Below(kMaxNoiseBytes));
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random.Below(256));
    bytes.insert(bytes.begin(), noise.begin(), noise.end());
    ++noiseBursts_;
}

void Bus::Advance(TimePoint now) {
    for (Unit& unit : units_) {
        // The model goes first, so that a card leaving by this time is already gone when Feed
        // looks for an empty device.
        unit.model.Advance(now);
        if (feed_.automatic) Feed(unit, now);
    }
}

// Feeds at most one card per call. The due time is kept in nextFeed and cleared while a card is
// present, so each empty spell gets its own.
void Bus::Feed(Unit& unit, TimePoint now) {
    if (unit.model.HasCard()) {
        unit.nextFeed.reset();
        return;
    }
    // Counted from when the device became empty, not from when this was noticed. Empty since 1000
    // ms with a delay of 500 ms, the card is due at 1500 ms and is inserted with that time even if
    // the call comes at 1800 ms.
    if (!unit.nextFeed) unit.nextFeed = unit.model.EmptySince() + feed_.delay;
    if (now < *unit.nextFeed) return;
    const InsertResult result = unit.model.Insert(feed_.side, unit.factory.Make(unit.random), *unit.nextFeed);
    if (result == InsertResult::Accepted) {
        ++unit.fed;
        unit.nextFeed.reset();
    } else {
        // After a refusal the wait starts from now, as the old due time has passed and would cause
        // a retry on every call.
        unit.nextFeed = now + std::max(feed_.delay, kMinFeedRetry);
    }
}

InsertResult Bus::InsertCard(std::uint8_t address, CardSide side, std::optional<Card> card, TimePoint now) {
    Advance(now);
    Unit* unit = Find(address);
    if (unit == nullptr) return InsertResult::NoDevice;
    // A card is drawn only if the caller gave none, so a supplied card leaves the device's random
    // sequence untouched.
    if (!card) card = unit->factory.Make(unit->random);
    return unit->model.Insert(side, std::move(*card), now);
}

// Takes no time and so does not advance the devices; the fault applies to the state they were last
// brought to.
bool Bus::SetMachineFault(std::uint8_t address, bool fault) {
    Unit* unit = Find(address);
    if (unit == nullptr) return false;
    unit->model.SetMachineFault(fault);
    return true;
}

bool Bus::SetSilent(std::uint8_t address, bool silent) {
    Unit* unit = Find(address);
    if (unit == nullptr) return false;
    // Only the answers stop: requests count as dropped, while the device still advances and is
    // fed.
    unit->silent = silent;
    return true;
}

std::optional<DeviceView> Bus::View(std::uint8_t address, TimePoint now) {
    // Looking at a device also moves all of them forward, which can feed cards.
    Advance(now);
    Unit* unit = Find(address);
    if (unit == nullptr) return std::nullopt;
    const DeviceModel& model = unit->model;
    return DeviceView{model.Address(),     unit->homeAddress,   model.Position(),     model.LastCard(),
                      model.Settings(),    model.RetainCount(), model.MachineFault(), unit->silent,
                      model.StatusBytes(), model.Firmware()};
}

// Commands stand under the address they were sent to, cards under the device's present address.
// After a move, one device's figures are therefore spread over two entries.
SimRecord Bus::Record() const {
    SimRecord record;
    for (std::size_t address = 0; address < std::size_t{bus::kAddressCount}; ++address) {
        record.addresses[address].commands = requests_[address];
    }
    for (const Unit& unit : units_) {
        AddressRecord& entry = record.addresses[unit.model.Address()];
        entry.device = true;
        entry.cards = unit.model.Cards();
        entry.fed = unit.fed;
    }
    record.discardedBytes = discardedBytes_;
    record.noiseBursts = noiseBursts_;
    return record;
}

}  // namespace tarkel::sim
