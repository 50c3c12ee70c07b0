// The device model: command sequences and the status block and answers they
// lead to.
#include <gtest/gtest.h>

#include <string>

#include "device_model.h"
#include "sim_test_support.h"

namespace tarkel::sim::testing {
namespace {

using namespace std::chrono_literals;

// One step of a script: a command with its expected status, or a card pushed in.
struct Step {
    // Kind decides which of the other fields count: a Command step uses command, data and status,
    // an Insert step uses side and insert. The unused ones keep their defaults and are not looked
    // at.
    enum class Kind { Command, Insert } kind = Kind::Command;
    std::uint8_t command = 0;
    Bytes data;
    Status status = Status::Ok;
    CardSide side = CardSide::Front;
    InsertResult insert = InsertResult::Accepted;
};

// Expects Ok unless told otherwise, so a status written out in the table marks a step that must be
// refused. The two insert fields are left to their defaults.
Step Send(Command c, Bytes data = {}, Status expect = Status::Ok) {
    return Step{Step::Kind::Command, Code(c), std::move(data), expect};
}
// Takes the raw byte instead of a Command, which lets a script send codes the device must not
// know, such as 0x7F.
Step SendCode(std::uint8_t code, Bytes data, Status expect) {
    return Step{Step::Kind::Command, code, std::move(data), expect};
}
// Fills the fields by name because side and insert come last in Step; a braced list would have to
// spell out the command fields before them.
Step Insert(CardSide side, InsertResult expect = InsertResult::Accepted) {
    Step step;
    step.kind = Step::Kind::Insert;
    step.side = side;
    step.insert = expect;
    return step;
}

struct ScriptCase {
    const char* name;
    std::vector<Step> steps;
    // The first and last bytes are plain numbers, the four between them are ASCII digits. {0x04,
    // '1', '0', '0', '1', 0} reads as a card at the rear clamp, entry allowed, no fault,
    // termination setting '1' and no auto eject time.
    StatusBlock6 statusAfter;  // sensors, in position, entry, fault, termination, eject time
};

// One card serves all scripts because they check positions and refusals; no script reads a barcode
// successfully, so its data never matters there.
const Card kCard{BarcodeKind::OneD, "6900000000014"};

// Each script starts on a new device, and the whole status block is compared at the end, so a step
// that changes more than it should fails too. The sensor byte is 0x01 at the front clamp, 0x02 at
// the read position, 0x03 at scan and 0x06 at print position 1. Rear clamp and print position 2
// both show 0x04, so the block alone can't tell them apart. Setting bytes come back as the digit
// they encode: 0x31 is '1', 0x32 is '2'.
const ScriptCase kScripts[] = {
    {"fresh device has factory settings and no card", {}, {0x00, '0', '0', '0', '0', 0}},
    {"front entry stops at the read position", {Insert(CardSide::Front)}, {0x02, '1', '0', '0', '0', 0}},
    {"rear termination stops at the rear clamp",
     {Send(Command::SetTerminationPos, {0x31}), Insert(CardSide::Front)},
     {0x04, '1', '0', '0', '1', 0}},
    {"print termination stops at print position 1",
     {Send(Command::SetTerminationPos, {0x32}), Insert(CardSide::Rear)},
     {0x06, '1', '0', '0', '2', 0}},
    {"forbidden entry refuses the front but not the rear feed",
     {Send(Command::EnableWork, {0x31}), Insert(CardSide::Front, InsertResult::EntryForbidden), Insert(CardSide::Rear)},
     {0x02, '1', '1', '0', '0', 0}},
    {"entry allowed again takes a front card",
     {Send(Command::EnableWork, {0x31}), Send(Command::EnableWork, {0x30}), Insert(CardSide::Front)},
     {0x02, '1', '0', '0', '0', 0}},
    {"one card at a time",
     {Insert(CardSide::Front), Insert(CardSide::Rear, InsertResult::Occupied)},
     {0x02, '1', '0', '0', '0', 0}},
    {"move to scan", {Insert(CardSide::Front), Send(Command::MoveCard, {0x32})}, {0x03, '1', '0', '0', '0', 0}},
    {"0x34 is print position 1",
     {Insert(CardSide::Front), Send(Command::MoveCard, {0x34})},
     {0x06, '1', '0', '0', '0', 0}},
    {"0x33 is print position 2",
     {Insert(CardSide::Front), Send(Command::MoveCard, {0x33})},
     {0x04, '1', '0', '0', '0', 0}},
    {"front clamp", {Insert(CardSide::Front), Send(Command::EjectFront)}, {0x01, '1', '0', '0', '0', 0}},
    {"rear clamp", {Insert(CardSide::Front), Send(Command::CaptureBack)}, {0x04, '1', '0', '0', '0', 0}},
    {"handed out leaves the channel empty",
     {Insert(CardSide::Front), Send(Command::EjectOut)},
     {0x00, '0', '0', '0', '0', 0}},
    {"retained leaves the channel empty",
     {Insert(CardSide::Front), Send(Command::CaptureOut)},
     {0x00, '0', '0', '0', '0', 0}},
    {"a new card after one was handed out",
     {Insert(CardSide::Front), Send(Command::EjectOut), Insert(CardSide::Front)},
     {0x02, '1', '0', '0', '0', 0}},
    {"every card operation needs a card",
     {Send(Command::MoveCard, {0x32}, Status::NoCard), Send(Command::EjectFront, {}, Status::NoCard),
      Send(Command::EjectOut, {}, Status::NoCard), Send(Command::CaptureBack, {}, Status::NoCard),
      Send(Command::CaptureOut, {}, Status::NoCard), Send(Command::ReadBarcode, {}, Status::NoCard)},
     {0x00, '0', '0', '0', '0', 0}},
    {"after a card left, operations find no card",
     {Insert(CardSide::Front), Send(Command::CaptureOut), Send(Command::EjectOut, {}, Status::NoCard)},
     {0x00, '0', '0', '0', '0', 0}},
    {"out-of-range values are refused and change nothing",
     {Insert(CardSide::Front), Send(Command::MoveCard, {0x31}, Status::BadParameter),
      Send(Command::MoveCard, {0x35}, Status::BadParameter),
      Send(Command::SetTerminationPos, {0x33}, Status::BadParameter),
      Send(Command::EnableWork, {0x32}, Status::BadParameter),
      Send(Command::SetAutoEjectTime, {60}, Status::BadParameter),
      Send(Command::SetBarcode, {0x31}, Status::BadParameter), Send(Command::SetBarcode, {0x37}, Status::BadParameter),
      Send(Command::MacInit, {0x31, 0}, Status::BadParameter), Send(Command::SetMacAddr, {16}, Status::BadParameter)},
     {0x02, '1', '0', '0', '0', 0}},
    {"wrong request lengths and unknown codes",
     {Send(Command::QueryState, {0x00}, Status::BadLength), Send(Command::MoveCard, {}, Status::BadLength),
      Send(Command::MacInit, {0x30}, Status::BadLength), SendCode(0x7F, {}, Status::UnknownCommand),
      SendCode(0x00, {}, Status::UnknownCommand)},
     {0x00, '0', '0', '0', '0', 0}},
    {"eject time 59 is the highest", {Send(Command::SetAutoEjectTime, {59})}, {0x00, '0', '0', '0', '0', 59}},
    {"factory reset restores entry, termination and eject time",
     {Send(Command::EnableWork, {0x31}), Send(Command::SetTerminationPos, {0x31}),
      Send(Command::SetAutoEjectTime, {12}), Send(Command::MacInit, {0x30, 0x00})},
     {0x00, '0', '0', '0', '0', 0}},
    {"factory reset leaves the card where it is",
     {Insert(CardSide::Front), Send(Command::CaptureBack), Send(Command::MacInit, {0x30, 0x55})},
     {0x04, '1', '0', '0', '0', 0}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScriptCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const ScriptCase& script, std::ostream* out) { *out << script.name; }

class DeviceScript : public ::testing::TestWithParam<ScriptCase> {};

// Runs the steps in order on one device. The checks inside the loop are not fatal, so a wrong
// answer still lets the later steps and the final block be reported.
TEST_P(DeviceScript, AnswersEachStepAndEndsInTheExpectedStatusBlock) {
    // Every call is given T0() with nothing added and Advance is not called, so no script depends
    // on a card being taken by the auto eject time.
    DeviceModel device(5, "FW", T0());
    const ScriptCase& script = GetParam();
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        const Step& step = script.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        // A card pushed in is an event at the slot, not a request from the host, so it goes
        // through Insert and is judged by an InsertResult instead of a Status.
        if (step.kind == Step::Kind::Insert) {
            EXPECT_EQ(device.Insert(step.side, kCard, T0()), step.insert);
            continue;
        }
        const Answer answer = device.Execute(step.command, step.data, T0());
        EXPECT_EQ(answer.status, step.status) << proto::StatusName(proto::ToByte(answer.status));
        // A refusal must carry its status and nothing else; data next to an error status would be
        // a bug in the model.
        if (answer.status != Status::Ok) {
            EXPECT_TRUE(answer.payload.empty());
        }
    }
    // The block is read with the same command a host would use. If that fails there is nothing to
    // compare, hence the fatal check after it.
    const Answer query = device.Execute(Code(Command::QueryState), {}, T0());
    ASSERT_EQ(query.status, Status::Ok);
    // Comparing whole vectors also pins the length: the payload must be exactly six bytes.
    EXPECT_EQ(query.payload, Bytes(script.statusAfter.begin(), script.statusAfter.end()));
}

// GoogleTest accepts only letters, digits and underscores in these names and wants each one once.
// "move to scan" becomes "move_to_scan"; two script names that differ only in punctuation would
// collide.
INSTANTIATE_TEST_SUITE_P(Scripts, DeviceScript, ::testing::ValuesIn(kScripts), [](const auto& test) {
    std::string name = test.param.name;
    // The cast matters because std::isalnum is undefined for a negative char other than EOF.
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// The card goes in before the fault is set. On an empty channel the refusals below could just as
// well come from the missing card.
TEST(DeviceModel, MachineFaultStopsCardWorkButNotQueriesOrSettings) {
    DeviceModel device(0, "FW 1", T0());
    ASSERT_EQ(device.Insert(CardSide::Front, kCard, T0()), InsertResult::Accepted);
    device.SetMachineFault(true);
    for (Command c :
         {Command::EjectFront, Command::EjectOut, Command::CaptureBack, Command::CaptureOut, Command::ReadBarcode}) {
        EXPECT_EQ(device.Execute(Code(c), {}, T0()).status, Status::MachineFault) << proto::CommandName(Code(c));
    }
    // Sent apart from the loop because MoveCard needs its position byte; with no data it would be
    // a request of the wrong length.
    EXPECT_EQ(device.Execute(Code(Command::MoveCard), Bytes{0x32}, T0()).status, Status::MachineFault);
    EXPECT_EQ(device.Execute(Code(Command::SetAutoEjectTime), Bytes{3}, T0()).status, Status::Ok);
    // Reset is answered during a fault but doesn't lift it: the fault digit in the next status
    // block is still '1'.
    EXPECT_EQ(device.Execute(Code(Command::Reset), {}, T0()).status, Status::Ok);
    // The card is still at the read position, 0x02, so none of the refused commands moved it,
    // while the eject time of 3 set during the fault was kept.
    EXPECT_EQ(device.Execute(Code(Command::QueryState), {}, T0()).payload, (Bytes{0x02, '1', '0', '1', '0', 3}));

    device.SetMachineFault(false);
    // This also empties the channel, so the refusal of the next card below is due to the fault and
    // not to a card already inside.
    EXPECT_EQ(device.Execute(Code(Command::EjectOut), {}, T0()).status, Status::Ok);
    device.SetMachineFault(true);
    EXPECT_EQ(device.Insert(CardSide::Rear, kCard, T0()), InsertResult::MachineFault);
}

TEST(DeviceModel, RetainCounterCountsRetainedCardsInOneByteAndClears) {
    DeviceModel device(0, "FW", T0());
    // Returns the whole payload, so each comparison with a one-byte vector checks the length of
    // the answer as well as the count.
    auto count = [&] { return device.Execute(Code(Command::ReadRecycleCount), {}, T0()).payload; };
    EXPECT_EQ(count(), Bytes{0});
    // 257 is 256 + 1, the smallest number of cards that wraps the byte and leaves something other
    // than 0. Each card must be retained before the next goes in, since the channel holds one at a
    // time.
    for (int i = 0; i < 257; ++i) {
        ASSERT_EQ(device.Insert(CardSide::Rear, kCard, T0()), InsertResult::Accepted);
        ASSERT_EQ(device.Execute(Code(Command::CaptureOut), {}, T0()).status, Status::Ok);
        // i counts from 0, so 254 is the 255th card: the highest count one byte can show, and the
        // next card takes it back to 0.
        if (i == 254) {
            EXPECT_EQ(count(), Bytes{255});
        }
    }
    EXPECT_EQ(count(), Bytes{1});  // 257 retained cards wrapped past 255
    // The model's own tally is wider than the byte sent to the host and keeps the true number.
    EXPECT_EQ(device.Cards().retained, 257u);

    EXPECT_EQ(device.Execute(Code(Command::ClearRecycleCount), {}, T0()).status, Status::Ok);
    EXPECT_EQ(count(), Bytes{0});
    // One more card after the clearing makes the count 1, so a factory reset that wrongly cleared
    // it would show as 0.
    ASSERT_EQ(device.Insert(CardSide::Rear, kCard, T0()), InsertResult::Accepted);
    ASSERT_EQ(device.Execute(Code(Command::CaptureOut), {}, T0()).status, Status::Ok);
    ASSERT_EQ(device.Execute(Code(Command::MacInit), Bytes{0x30, 0}, T0()).status, Status::Ok);
    EXPECT_EQ(count(), Bytes{1}) << "factory reset keeps the counter";
}

// The new address 9 differs from the starting address 2, so a factory reset that restored the old
// one would be noticed. Execute takes no address itself; the model only reports where it now lives
// through Address().
TEST(DeviceModel, SetAddressMovesTheDeviceAndFactoryResetKeepsIt) {
    DeviceModel device(2, "FW", T0());
    EXPECT_EQ(device.Execute(Code(Command::SetMacAddr), Bytes{9}, T0()).status, Status::Ok);
    EXPECT_EQ(device.Address(), 9);
    EXPECT_EQ(device.Execute(Code(Command::MacInit), Bytes{0x30, 0}, T0()).status, Status::Ok);
    EXPECT_EQ(device.Address(), 9);
}

TEST(DeviceModel, ResetAnswersTheFirmwareTextCutToOneFrame) {
    DeviceModel device(0, "TKS-100 V2.3", T0());
    const Answer answer = device.Execute(Code(Command::Reset), {}, T0());
    EXPECT_EQ(answer.status, Status::Ok);
    EXPECT_EQ(std::string(answer.payload.begin(), answer.payload.end()), "TKS-100 V2.3");

    // A text of 1500 characters comes back as its first 1199, while the 12 characters above arrive
    // whole.
    DeviceModel verbose(0, std::string(1500, 'v'), T0());
    EXPECT_EQ(verbose.Execute(Code(Command::Reset), {}, T0()).payload.size(), 1199u);
}

struct ReaderCase {
    // An empty list leaves the reader as it is on a new device, where both 1D and QR codes can be
    // read.
    std::vector<std::uint8_t> modes;  // reader mode codes sent in order
    BarcodeKind kind;
    Status expect;
};

TEST(DeviceModel, BarcodeReadFollowsTheReaderModeAndTheCardsCodeKind) {
    // Read together, the rows fix the modes: 0x32 leaves 1D only and 0x34 QR only, 0x33 adds QR,
    // 0x35 adds 1D, and 0x36 turns both on. Order counts, since each mode works on what the one
    // before left: 0x34 then 0x35 reads both, 0x34 then 0x32 reads 1D only.
    const ReaderCase cases[] = {
        {{}, BarcodeKind::OneD, Status::Ok},
        {{}, BarcodeKind::Qr, Status::Ok},
        {{}, BarcodeKind::Blank, Status::BarcodeUnreadable},
        {{0x32}, BarcodeKind::OneD, Status::Ok},
        {{0x32}, BarcodeKind::Qr, Status::BarcodeUnreadable},
        {{0x32, 0x33}, BarcodeKind::Qr, Status::Ok},
        {{0x34}, BarcodeKind::Qr, Status::Ok},
        {{0x34}, BarcodeKind::OneD, Status::BarcodeUnreadable},
        {{0x34, 0x35}, BarcodeKind::OneD, Status::Ok},
        {{0x34, 0x35}, BarcodeKind::Qr, Status::Ok},
        {{0x32, 0x36}, BarcodeKind::Qr, Status::Ok},
        {{0x34, 0x36}, BarcodeKind::OneD, Status::Ok},
        {{0x32, 0x35}, BarcodeKind::Qr, Status::BarcodeUnreadable},  // 1D on again leaves QR off
        {{0x34, 0x32}, BarcodeKind::Qr, Status::BarcodeUnreadable},
    };
    for (const ReaderCase& c : cases) {
        // A new device for each row keeps the modes of one row from leaking into the next.
        DeviceModel device(0, "FW", T0());
        const Card card{c.kind, "DATA-" + std::string(BarcodeKindName(c.kind))};
        ASSERT_EQ(device.Insert(CardSide::Front, card, T0()), InsertResult::Accepted);
        std::string trace = std::string(BarcodeKindName(c.kind)) + " after modes";
        for (std::uint8_t mode : c.modes) {
            // std::to_string writes decimal, so mode 0x32 shows up as 50 in a failure message.
            trace += " " + std::to_string(mode);
            ASSERT_EQ(device.Execute(Code(Command::SetBarcode), Bytes{mode}, T0()).status, Status::Ok);
        }
        SCOPED_TRACE(trace);
        const Answer answer = device.Execute(Code(Command::ReadBarcode), {}, T0());
        EXPECT_EQ(answer.status, c.expect);
        if (c.expect == Status::Ok) {
            EXPECT_EQ(std::string(answer.payload.begin(), answer.payload.end()), card.data);
        }
    }
}

// The read before the factory reset has to fail first; otherwise the success after it would prove
// nothing. The card stays in place through the reset, so it needn't be inserted again.
TEST(DeviceModel, FactoryResetTurnsEveryCodeKindBackOn) {
    DeviceModel device(0, "FW", T0());
    ASSERT_EQ(device.Insert(CardSide::Front, Card{BarcodeKind::Qr, "Q"}, T0()), InsertResult::Accepted);
    ASSERT_EQ(device.Execute(Code(Command::SetBarcode), Bytes{0x32}, T0()).status, Status::Ok);
    ASSERT_EQ(device.Execute(Code(Command::ReadBarcode), {}, T0()).status, Status::BarcodeUnreadable);
    ASSERT_EQ(device.Execute(Code(Command::MacInit), Bytes{0x30, 0}, T0()).status, Status::Ok);
    EXPECT_EQ(device.Execute(Code(Command::ReadBarcode), {}, T0()).status, Status::Ok);
}

// The time runs from the card's arrival at the front clamp, not from its insertion. With 5 s set
// and the arrival at T0() + 10 s, the card is still there at 14.999 s and gone at 15 s, so the
// limit itself counts as expired.
TEST(DeviceModel, CardAtTheFrontClampIsTakenAfterTheAutoEjectTime) {
    DeviceModel device(0, "FW", T0());
    ASSERT_EQ(device.Execute(Code(Command::SetAutoEjectTime), Bytes{5}, T0()).status, Status::Ok);
    ASSERT_EQ(device.Insert(CardSide::Front, kCard, T0()), InsertResult::Accepted);
    const TimePoint atFront = T0() + 10s;
    ASSERT_EQ(device.Execute(Code(Command::EjectFront), {}, atFront).status, Status::Ok);

    device.Advance(atFront + 4999ms);
    EXPECT_EQ(device.Position(), CardPosition::FrontClamp);
    device.Advance(atFront + 5s);
    EXPECT_EQ(device.Position(), CardPosition::OutFront);
    EXPECT_EQ(device.EmptySince(), atFront + 5s);
    EXPECT_EQ(device.Cards().autoEjected, 1u);
    // The card is gone but the setting stays: the last byte still shows 5.
    EXPECT_EQ(device.Execute(Code(Command::QueryState), {}, atFront + 6s).payload,
              (Bytes{0x00, '0', '0', '0', '0', 5}));
}

// Covers both reasons for leaving a card alone: an eject time of 0 at the clamp, and a time that
// is set while the card is somewhere else.
TEST(DeviceModel, AutoEjectOnlyTouchesACardLeftAtTheFrontClamp) {
    DeviceModel device(0, "FW", T0());
    ASSERT_EQ(device.Insert(CardSide::Front, kCard, T0()), InsertResult::Accepted);
    ASSERT_EQ(device.Execute(Code(Command::EjectFront), {}, T0()).status, Status::Ok);
    device.Advance(T0() + 24h);
    EXPECT_EQ(device.Position(), CardPosition::FrontClamp) << "time 0 keeps the card at the clamp";

    // The card leaves the clamp before the time is set, so the one second never applies to it, not
    // even a day later.
    ASSERT_EQ(device.Execute(Code(Command::MoveCard), Bytes{0x32}, T0() + 24h).status, Status::Ok);
    ASSERT_EQ(device.Execute(Code(Command::SetAutoEjectTime), Bytes{1}, T0() + 24h).status, Status::Ok);
    device.Advance(T0() + 48h);
    EXPECT_EQ(device.Position(), CardPosition::Scan);
}

}  // namespace
}  // namespace tarkel::sim::testing
