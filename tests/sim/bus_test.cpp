// The simulated bus: dispatch by address, answers on the wire, injected
// faults, automatic feeding and the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "bus.h"
#include "protocol/frame.h"
#include "sim_test_support.h"

namespace tarkel::sim::testing {
namespace {

using namespace std::chrono_literals;

// Drives a simulated bus by handing it request frames and decoding the bytes it gives back, with
// no serial port involved. A test builds the options, often adding a fault or feeding rule,
// creates the bus and passes requests to Handle together with the moment at which they arrive.
// Time is an argument throughout, so delays are checked by naming a later moment and not by
// waiting. What a device did is then read from three sides: the answer's status and data, the card
// position in View, and the counters in Record, which have to be fetched after the requests they
// should include.
BusOptions Devices(std::vector<std::uint8_t> addresses) {
    BusOptions options;
    options.devices = std::move(addresses);
    return options;
}

// The sequence number stays 1 unless a test looks at the echo or wants successive requests to
// differ.
proto::Frame Request(std::uint8_t address, Command command, Bytes data = {}, std::uint8_t sequence = 1) {
    return proto::Frame{address, sequence, Code(command), std::move(data)};
}

// The answer frame the reply carries, if a good one.
std::optional<proto::Frame> Decode(const Reply& reply) {
    // The finder looks for the start byte of answers and yields a frame only if its check holds,
    // so silence and a damaged answer both come out as an empty optional.
    proto::FrameFinder finder(proto::kAnswerStart);
    finder.Feed(reply.bytes);
    return finder.Next();
}

Status StatusOf(const Reply& reply) {
    const auto frame = Decode(reply);
    // The first data byte of an answer is its status. 0xFF stands for no usable answer, so a
    // comparison with a real status fails cleanly where reading data[0] of a missing frame would
    // be undefined.
    return frame && !frame->data.empty() ? static_cast<Status>(frame->data[0]) : static_cast<Status>(0xFF);
}

TEST(Bus, AnswersFromTheAddressedDeviceEchoingAddressSequenceAndCommand) {
    Bus bus(Devices({0, 3, 12}), T0());
    ASSERT_EQ(bus.InsertCard(3, CardSide::Front, Card{BarcodeKind::OneD, "123"}, T0()), InsertResult::Accepted);

    // 0x47 differs from the default sequence number, so a fixed 1 in the answer would not pass for
    // an echo.
    const auto answer = Decode(bus.Handle(Request(3, Command::QueryState, {}, 0x47), T0()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->address, 3);
    EXPECT_EQ(answer->sequence, 0x47);
    EXPECT_EQ(answer->command, Code(Command::QueryState));
    // The leading 0x00 is the status. Against the empty device 12 below, the card changes the
    // second byte from 0x00 to 0x02 and the first character from '0' to '1'.
    EXPECT_EQ(answer->data, (Bytes{0x00, 0x02, '1', '0', '0', '0', 0}));

    const auto empty = Decode(bus.Handle(Request(12, Command::QueryState), T0()));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->data, (Bytes{0x00, 0x00, '0', '0', '0', '0', 0})) << "each device has its own card";

    EXPECT_TRUE(bus.Handle(Request(5, Command::QueryState), T0()).bytes.empty()) << "absent address";
    // Address 0 is an ordinary device here, not a broadcast: it answers for itself, and it has no
    // card to eject.
    EXPECT_EQ(StatusOf(bus.Handle(Request(0, Command::EjectOut), T0())), Status::NoCard);
}

TEST(Bus, SetAddressAnswersFromTheOldAddressThenServesTheNewOne) {
    Bus bus(Devices({2, 7}), T0());
    const auto moved = Decode(bus.Handle(Request(2, Command::SetMacAddr, {9}), T0()));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->address, 2);
    EXPECT_EQ(moved->data, Bytes{0x00});
    // The move took effect with the answer above, so the old address is now as silent as one that
    // had no device.
    EXPECT_TRUE(bus.Handle(Request(2, Command::Reset), T0()).bytes.empty());
    EXPECT_EQ(StatusOf(bus.Handle(Request(9, Command::Reset), T0())), Status::Ok);

    EXPECT_EQ(StatusOf(bus.Handle(Request(9, Command::SetMacAddr, {7}), T0())), Status::BadParameter)
        << "address 7 is taken";
    EXPECT_EQ(StatusOf(bus.Handle(Request(9, Command::SetMacAddr, {9}), T0())), Status::Ok) << "its own address";

    const SimRecord record = bus.Record();
    EXPECT_FALSE(record.addresses[2].device);
    EXPECT_TRUE(record.addresses[9].device);
    // Counters belong to the address a request was sent to, not to the device that moved: the
    // Reset sent to 2 after the move counts there as dropped.
    EXPECT_EQ(record.addresses[2].commands.at(Code(Command::Reset)).dropped, 1u);
    // The refused counters are indexed by status code, and 3 is BadParameter. Only the attempt to
    // take address 7 counts; setting the own address again succeeded.
    EXPECT_EQ(record.addresses[9].commands.at(Code(Command::SetMacAddr)).refused[3], 1u);
}

TEST(Bus, RejectsBadDeviceLists) {
    // 16 is the first number past the valid addresses 0 to 15. An address given twice is refused
    // as well, while an empty list makes a working bus on which nobody answers.
    EXPECT_THROW(Bus(Devices({16}), T0()), std::invalid_argument);
    EXPECT_THROW(Bus(Devices({4, 4}), T0()), std::invalid_argument);
    Bus none(Devices({}), T0());
    EXPECT_TRUE(none.Handle(Request(0, Command::Reset), T0()).bytes.empty());
}

// Runs `count` status queries at address 0 and returns the statuses (0xFF: no answer).
std::vector<std::uint8_t> QueryRun(Bus& bus, int count) {
    std::vector<std::uint8_t> statuses;
    for (int i = 0; i < count; ++i) {
        // The sequence number is one byte, so it wraps: request 256 carries 0 again.
        const Reply reply = bus.Handle(Request(0, Command::QueryState, {}, static_cast<std::uint8_t>(i)), T0());
        statuses.push_back(reply.bytes.empty() ? 0xFF : proto::ToByte(StatusOf(reply)));
    }
    return statuses;
}

TEST(Bus, FailureRateRefusesWithTheChosenStatusAndTheSeedRepeatsTheRun) {
    BusOptions options = Devices({0});
    options.seed = 7;
    options.faults.failRate[Code(Command::QueryState)] = FailRule{0.3, Status::MachineFault};
    // Two buses from the same options must refuse the very same requests, since the random choices
    // follow from the seed alone.
    Bus first(options, T0()), second(options, T0());
    const auto run = QueryRun(first, 1000);
    EXPECT_EQ(run, QueryRun(second, 1000));

    const auto refused = std::count(run.begin(), run.end(), proto::ToByte(Status::MachineFault));
    // At a rate of 0.3, about 300 of 1000 are expected with a standard deviation near 14.5. The
    // limits lie 80 away on either side, so another seed is very unlikely to break them.
    EXPECT_GT(refused, 220);
    EXPECT_LT(refused, 380);
    // Successes and the chosen refusal together make up all 1000, so no other status and no
    // missing answer slipped in.
    EXPECT_EQ(std::count(run.begin(), run.end(), 0) + refused, 1000);

    const SimRecord record = first.Record();
    const CommandCounts& counts = record.addresses[0].commands.at(Code(Command::QueryState));
    EXPECT_EQ(counts.seen, 1000u);
    EXPECT_EQ(counts.refused[6], static_cast<std::uint64_t>(refused));
    EXPECT_EQ(counts.ok, 1000u - static_cast<std::uint64_t>(refused));

    options.seed = 8;
    Bus other(options, T0());
    EXPECT_NE(run, QueryRun(other, 1000));
}

TEST(Bus, DroppedRequestsGetNoAnswerAndAreNotCarriedOut) {
    BusOptions options = Devices({0});
    options.faults.dropRate[Code(Command::EjectOut)] = 1.0;
    Bus bus(options, T0());
    ASSERT_EQ(bus.InsertCard(0, CardSide::Front, std::nullopt, T0()), InsertResult::Accepted);
    EXPECT_TRUE(bus.Handle(Request(0, Command::EjectOut), T0()).bytes.empty());
    // The card still stands where it was inserted: a dropped request is lost before the device
    // acts on it, unlike a corrupted answer, whose command is carried out.
    EXPECT_EQ(bus.View(0, T0())->position, CardPosition::Read);
    EXPECT_EQ(bus.Record().addresses[0].commands.at(Code(Command::EjectOut)).dropped, 1u);
}

TEST(Bus, CorruptedAnswersFailTheirCheckButTheCommandIsDone) {
    BusOptions options = Devices({0});
    options.faults.corruptRate = 1.0;
    Bus bus(options, T0());
    ASSERT_EQ(bus.InsertCard(0, CardSide::Front, std::nullopt, T0()), InsertResult::Accepted);
    for (int i = 0; i < 50; ++i) {
        const Reply reply = bus.Handle(Request(0, Command::CaptureBack), T0());
        // The answer to CaptureBack has a single data byte, the status, so the damage must neither
        // add nor remove bytes.
        ASSERT_EQ(reply.bytes.size(), proto::FrameSize(1));
        EXPECT_EQ(reply.bytes[0], proto::kAnswerStart);
        EXPECT_EQ(reply.bytes[5], 1) << "the length still frames the answer";
        EXPECT_FALSE(Decode(reply)) << "attempt " << i;
    }
    // The card did move, although none of the 50 answers could be decoded. A caller that repeats a
    // command after a bad frame may therefore repeat one already done.
    EXPECT_EQ(bus.View(0, T0())->position, CardPosition::RearClamp);
    EXPECT_EQ(bus.Record().addresses[0].commands.at(Code(Command::CaptureBack)).corrupted, 50u);
}

// What 200 queries of device 0 put on the line, and the record afterwards.
std::pair<std::vector<Bytes>, SimRecord> NoisyRun(double noiseRate, std::uint64_t seed) {
    BusOptions options = Devices({0});
    options.seed = seed;
    options.faults.noiseRate = noiseRate;
    Bus bus(options, T0());
    std::vector<Bytes> heard;
    for (int i = 0; i < 200; ++i) {
        // Keeps the raw bytes, because decoding would skip the very noise that is to be measured.
        heard.push_back(bus.Handle(Request(0, Command::QueryState, {}, static_cast<std::uint8_t>(i)), T0()).bytes);
    }
    return {heard, bus.Record()};
}

TEST(Bus, NoiseComesBeforeAnIntactAnswerAndTheSeedRepeatsIt) {
    const auto [quiet, quietRecord] = NoisyRun(0.0, 7);
    const auto [noisy, noisyRecord] = NoisyRun(0.3, 7);
    std::size_t bursts = 0;
    std::set<std::size_t> lengths;
    for (std::size_t i = 0; i < noisy.size(); ++i) {
        // Has to hold before the comparison below, which walks the quiet answer's length backwards
        // through the noisy bytes and would run off a shorter one.
        ASSERT_GE(noisy[i].size(), quiet[i].size());
        // Both runs send the same requests, so the answers match byte for byte. Comparing from the
        // end leaves the noise in front out of it.
        EXPECT_TRUE(std::equal(quiet[i].rbegin(), quiet[i].rend(), noisy[i].rbegin())) << "the answer is intact";
        if (noisy[i].size() == quiet[i].size()) continue;
        ++bursts;
        lengths.insert(noisy[i].size() - quiet[i].size());
    }
    EXPECT_EQ(noisyRecord.noiseBursts, bursts);
    EXPECT_EQ(quietRecord.noiseBursts, 0u);
    // 0.3 of 200 is 60 bursts with a standard deviation near 6.5, so 30 and 90 leave ample room.
    EXPECT_GT(bursts, 30u);
    EXPECT_LT(bursts, 90u) << "about 0.3 of 200";
    // The set is sorted: its first element is the shortest burst and its last the longest.
    EXPECT_EQ(*lengths.begin(), 1u);
    EXPECT_LE(*lengths.rbegin(), 8u) << "a few stray bytes, not a flood";
    EXPECT_GT(lengths.size(), 3u);
    EXPECT_EQ(noisyRecord.addresses[0].commands.at(Code(Command::QueryState)).ok, 200u) << "noise is no outcome";

    EXPECT_EQ(NoisyRun(0.3, 7).first, noisy) << "the same seed, the same noise";
    EXPECT_NE(NoisyRun(0.3, 8).first, noisy);
}

TEST(Bus, SilentDevicesAndSlowAnswers) {
    BusOptions options = Devices({1, 2});
    options.faults.silent = {2};
    options.faults.slow = 250ms;
    options.faults.machineFault = {1};
    Bus bus(options, T0());
    const Reply slow = bus.Handle(Request(1, Command::QueryState), T0());
    EXPECT_EQ(slow.delay, 250ms);
    // The query itself succeeds with status 0x00; the fault shows in the third character, which is
    // '0' for a device without one.
    EXPECT_EQ(Decode(slow)->data, (Bytes{0x00, 0x00, '0', '0', '1', '0', 0})) << "starts with a machine fault";
    EXPECT_TRUE(bus.Handle(Request(2, Command::QueryState), T0()).bytes.empty());

    ASSERT_TRUE(bus.SetSilent(2, false));
    EXPECT_EQ(StatusOf(bus.Handle(Request(2, Command::QueryState), T0())), Status::Ok);
    // No device has address 3, so there is nothing to silence and the call reports false.
    EXPECT_FALSE(bus.SetSilent(3, true));
}

TEST(Bus, AutoFeedPushesACardAfterTheDelayOnceTheChannelIsEmpty) {
    BusOptions options = Devices({0});
    options.feed.automatic = true;
    options.feed.delay = 100ms;
    Bus bus(options, T0());
    auto position = [&](TimePoint at) { return bus.View(0, at)->position; };

    EXPECT_EQ(position(T0() + 99ms), CardPosition::None);
    EXPECT_EQ(position(T0() + 100ms), CardPosition::Read);
    ASSERT_EQ(StatusOf(bus.Handle(Request(0, Command::EjectOut), T0() + 1s)), Status::Ok);
    // The delay runs from the moment the channel became empty: ejected at 1000 ms, the old card is
    // still seen in front at 1099 and the next one is in at 1100.
    EXPECT_EQ(position(T0() + 1099ms), CardPosition::OutFront);
    EXPECT_EQ(position(T0() + 1100ms), CardPosition::Read);

    // 0x31 forbids entry from the front, the side this feed uses, and 0x30 further down allows it
    // again. It has to be set before CaptureOut empties the channel, or a new card could follow.
    ASSERT_EQ(StatusOf(bus.Handle(Request(0, Command::EnableWork, {0x31}), T0() + 2s)), Status::Ok);
    ASSERT_EQ(StatusOf(bus.Handle(Request(0, Command::CaptureOut), T0() + 2s)), Status::Ok);
    EXPECT_EQ(position(T0() + 3s), CardPosition::RetainBin) << "front entry forbidden";
    ASSERT_EQ(StatusOf(bus.Handle(Request(0, Command::EnableWork, {0x30}), T0() + 3s)), Status::Ok);
    EXPECT_EQ(position(T0() + 3200ms), CardPosition::Read);

    const SimRecord full = bus.Record();
    const AddressRecord& record = full.addresses[0];
    // Cards came in at 100 ms, at 1100 ms and after entry was allowed again at 3 s. One was handed
    // out, one retained, and the third is still in the channel.
    EXPECT_EQ(record.fed, 3u);
    EXPECT_EQ(record.cards.entered, 3u);
    EXPECT_EQ(record.cards.handedOut, 1u);
    EXPECT_EQ(record.cards.retained, 1u);
    EXPECT_GE(record.cards.refused, 1u);
}

TEST(Bus, AutoFeedFromTheRearIgnoresTheEntrySettingAndCardsDiffer) {
    BusOptions options = Devices({4});
    // In order: automatic feeding, the side, no delay, and an even share of QR cards. With no
    // delay the next card is there at the same T0, so the loop never advances time.
    options.feed = FeedOptions{true, CardSide::Rear, 0ms, 0.5};
    Bus bus(options, T0());
    ASSERT_EQ(StatusOf(bus.Handle(Request(4, Command::EnableWork, {0x31}), T0())), Status::Ok);
    std::set<std::string> seen;
    std::set<BarcodeKind> kinds;
    for (int i = 0; i < 20; ++i) {
        const auto read = Decode(bus.Handle(Request(4, Command::ReadBarcode), T0()));
        ASSERT_TRUE(read);
        ASSERT_EQ(read->data[0], 0) << "a fed card stands in the channel";
        seen.insert(std::string(read->data.begin() + 1, read->data.end()));
        kinds.insert(bus.View(4, T0())->card->kind);
        // Empties the channel, without which no new card would be fed and the next read would see
        // the same code.
        ASSERT_EQ(StatusOf(bus.Handle(Request(4, Command::CaptureOut), T0())), Status::Ok);
    }
    EXPECT_EQ(seen.size(), 20u);
    // With an even share, 20 cards of one kind would turn up about twice in a million seeds.
    EXPECT_EQ(kinds.size(), 2u) << "both 1D and QR cards at a share of 0.5";
}

TEST(SimRecord, JsonAndTextCarryEveryOutcome) {
    BusOptions options = Devices({0});
    options.faults.failRate[Code(Command::EjectOut)] = FailRule{1.0, Status::Busy};
    Bus bus(options, T0());
    // One request for each outcome: a success, an injected BUSY, a NO_CARD because nothing was
    // inserted, and a request to address 6, where no device is.
    bus.Handle(Request(0, Command::QueryState), T0());
    bus.Handle(Request(0, Command::EjectOut), T0());
    bus.Handle(Request(0, Command::MoveCard, {0x32}), T0());
    bus.Handle(Request(6, Command::Reset), T0());
    bus.SetDiscardedBytes(3);
    const SimRecord record = bus.Record();

    const std::string json = record.ToJson();
    EXPECT_NE(json.find(R"({"address":0,"device":true,"commands":{)"), std::string::npos) << json;
    // The object is matched to its closing brace, which also fixes the order of the keys and the
    // empty refusedBy of a command that was not refused.
    EXPECT_NE(json.find(R"("QUERY_STATE":{"seen":1,"ok":1,"refused":0,"refusedBy":{},"dropped":0,"corrupted":0})"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("EJECT_OUT":{"seen":1,"ok":0,"refused":1,"refusedBy":{"BUSY":1},"dropped":0)"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("MOVE_CARD":{"seen":1,"ok":0,"refused":1,"refusedBy":{"NO_CARD":1})"), std::string::npos)
        << json;
    EXPECT_NE(json.find(R"({"address":6,"device":false,"commands":{"RESET":{"seen":1,"ok":0,"refused":0,)"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("discardedBytes":3,"noiseBursts":0,"unplugs":0})"), std::string::npos) << json;

    const std::string text = record.ToText();
    // In the text, a refusal reason follows the refused total by name; the RESET line below has
    // none, so no reason is printed.
    EXPECT_NE(text.find("address 0 EJECT_OUT seen=1 ok=0 refused=1 BUSY=1 dropped=0 corrupted=0\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("address 6 RESET seen=1 ok=0 refused=0 dropped=1 corrupted=0\n"), std::string::npos) << text;
    EXPECT_EQ(record.addresses[0].Total().seen, 3u);
    EXPECT_EQ(text.find("noise"), std::string::npos) << "a run without noise and unplugs prints neither";

    SimRecord rough = record;
    // Set by hand on a copy, since nothing above caused noise or an unplug. Both lines then close
    // the text, after the discarded bytes.
    rough.noiseBursts = 4;
    rough.unplugs = 2;
    EXPECT_TRUE(rough.ToText().ends_with("discarded bytes=3\nnoise bursts=4\nunplugs=2\n")) << rough.ToText();
    EXPECT_NE(rough.ToJson().find(R"("noiseBursts":4,"unplugs":2})"), std::string::npos);
}

}  // namespace
}  // namespace tarkel::sim::testing
