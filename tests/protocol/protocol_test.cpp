// Frame codec: CRC, encoding and the resynchronising stream decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "protocol/commands.h"
#include "protocol/crc16.h"
#include "protocol/frame.h"
#include "protocol/received_segments.h"

namespace tarkel::proto {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes frames, feeds their bytes to a FrameFinder whole, in pieces, damaged or among noise, and
// checks which frames come out and how many bytes were given up on the way. A frame is start byte,
// address, sequence, command, two length bytes, data and two CRC bytes, so FrameSize(n) is n + 8.
// The finder keeps state between calls: Feed adds bytes, and Next returns a frame or nullopt when
// it has none yet. The last tests check the command table, the shapes of answers, and
// SegmentReceived, which labels the bytes of one wait after the fact.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The start byte is not part of a Frame; EncodeFrame adds it, so the same fields can go out as a
// request or as an answer.
Frame Answer(std::uint8_t address, std::uint8_t sequence, Command command, Bytes data) {
    return Frame{address, sequence, ToByte(command), std::move(data)};
}

TEST(Crc16Modbus, CheckValueAndKnownFrame) {
    constexpr std::string_view check = "123456789";
    EXPECT_EQ(Crc16Modbus({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0x4B37);
    // With no input the CRC is still its starting value, 0xFFFF.
    EXPECT_EQ(Crc16Modbus({}), 0xFFFF);
    // QUERY_STATE request to address 1, sequence 7 (the worked example of docs/protocol.md).
    const Bytes wire = EncodeFrame(kRequestStart, Frame{1, 7, ToByte(Command::QueryState), {}});
    // The CRC is 0x5F74 and goes out low byte first, as 74 5F. The two zeros before it are the
    // length, as this request has no data.
    EXPECT_EQ(wire, (Bytes{0xA5, 0x01, 0x07, 0x11, 0x00, 0x00, 0x74, 0x5F}));
    // Its answer: OK, sensors 1 and 3, card in position, entry allowed, normal, print, 17 s.
    const Bytes answer =
        EncodeFrame(kAnswerStart, Frame{1, 7, ToByte(Command::QueryState), {0x00, 0x05, '1', '0', '0', '2', 0x11}});
    // The length 0x0007 counts the status byte too. Sensors 0x05 has bits 0 and 2 set, for sensors
    // 1 and 3; 0x11 is the 17 seconds, and the CRC 0x428A ends the frame as 8A 42.
    EXPECT_EQ(answer,
              (Bytes{0x5A, 0x01, 0x07, 0x11, 0x00, 0x07, 0x00, 0x05, 0x31, 0x30, 0x30, 0x32, 0x11, 0x8A, 0x42}));
}

TEST(EncodeFrame, LayoutAndLimit) {
    const Bytes wire = EncodeFrame(kAnswerStart, Answer(15, 0xFE, Command::ReadRecycleCount, {0x00, 0x2A}));
    ASSERT_EQ(wire.size(), FrameSize(2));
    EXPECT_EQ((Bytes(wire.begin(), wire.begin() + 8)), (Bytes{0x5A, 15, 0xFE, 0x40, 0x00, 0x02, 0x00, 0x2A}));
    const std::uint16_t crc = Crc16Modbus({wire.data(), 8});
    // The two byte orders differ: the length above is sent high byte first (00 02), the CRC low
    // byte first. The CRC covers the start byte as well, hence the 8 bytes it is taken over.
    EXPECT_EQ(wire[8], crc & 0xFF);
    EXPECT_EQ(wire[9], crc >> 8);

    Frame big = Answer(0, 0, Command::Reset, Bytes(kMaxData, 'v'));
    EXPECT_EQ(EncodeFrame(kAnswerStart, big).size(), FrameSize(kMaxData));
    // Exactly kMaxData bytes are still allowed; one more must throw rather than be cut short.
    big.data.push_back('x');
    EXPECT_THROW(EncodeFrame(kAnswerStart, big), std::length_error);
}

TEST(FrameFinder, RoundTripsEveryLengthClass) {
    // 255 and 256 lie on either side of the point where the length needs its high byte; 0 and
    // kMaxData are the ends of the range.
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{255}, std::size_t{256}, kMaxData}) {
        Bytes data(length);
        // The first data byte is 0x5A, the answer start byte, and it returns every 256 bytes. A
        // finder that started over at a start byte inside the data would break the frame.
        for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 0x5A);
        const Frame sent = Answer(3, 9, Command::ReadBarcode, data);
        FrameFinder finder(kAnswerStart);
        finder.Feed(EncodeFrame(kAnswerStart, sent));
        EXPECT_EQ(finder.Next(), sent) << "length " << length;
        EXPECT_EQ(finder.Next(), std::nullopt);
        EXPECT_EQ(finder.DiscardedBytes(), 0u);
        EXPECT_TRUE(finder.Pending().empty());
    }
}

TEST(FrameFinder, SkipsGarbageAndOtherStartBytes) {
    const Frame sent = Answer(2, 1, Command::QueryState, {0, 0x03, '1', '0', '0', '0', 5});
    // A request frame (other start byte) and noise before the answer.
    const Bytes request = EncodeFrame(kRequestStart, Frame{2, 1, ToByte(Command::QueryState), {}});
    const Bytes noise{0x00, 0xFF, 0x13, 0x5A, 0x5A};
    FrameFinder finder(kAnswerStart);
    finder.Feed(Concat({request, noise, EncodeFrame(kAnswerStart, sent)}));
    // The two 0x5A at the end of the noise look like starts. The first reads a length of 0x0111 =
    // 273 from the real frame's bytes, more than has arrived, so the finder must look past a
    // candidate that is still incomplete.
    EXPECT_EQ(finder.Next(), sent);
    // All 8 request bytes and 5 noise bytes are counted, 13 in total.
    EXPECT_EQ(finder.DiscardedBytes(), request.size() + noise.size());
}

TEST(FrameFinder, AssemblesAFrameFedInPieces) {
    const Frame sent = Answer(4, 200, Command::Reset, Bytes{0, 'V', '1', '.', '2'});
    const Bytes wire = EncodeFrame(kAnswerStart, sent);
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
        FrameFinder finder(kAnswerStart);
        std::optional<Frame> got;
        for (std::size_t at = 0; at < wire.size(); at += piece) {
            // Checked before each further piece is fed, so a frame that came out before the last
            // piece fails here.
            ASSERT_FALSE(got) << "frame reported before its last byte";
            finder.Feed(std::span(wire).subspan(at, std::min(piece, wire.size() - at)));
            got = finder.Next();
        }
        EXPECT_EQ(got, sent) << "pieces of " << piece;
        EXPECT_EQ(finder.DiscardedBytes(), 0u);
    }
}

TEST(FrameFinder, BadCrcCostsOneByteAndTheNextFrameIsFound) {
    const Frame good = Answer(1, 5, Command::EjectOut, {0});
    Bytes corrupt = EncodeFrame(kAnswerStart, Answer(1, 4, Command::EjectOut, {0}));
    corrupt.back() ^= 0x01;
    FrameFinder finder(kAnswerStart);
    finder.Feed(Concat({corrupt, EncodeFrame(kAnswerStart, good)}));
    EXPECT_EQ(finder.Next(), good);
    // The refused start byte is given up first, and the search goes on through the other 8 bytes
    // of the damaged frame, which hold no good frame, so all 9 end up discarded.
    EXPECT_EQ(finder.DiscardedBytes(), corrupt.size());
}

TEST(FrameFinder, LengthOverLimitIsNotAFrame) {
    const Frame good = Answer(0, 0, Command::ClearRecycleCount, {0});
    // kMaxData + 1 = 0x04B1; the finder must not wait for 1201 data bytes.
    const Bytes oversized{0x5A, 0x00, 0x00, 0x41, 0x04, 0xB1, 0x00};
    FrameFinder finder(kAnswerStart);
    finder.Feed(Concat({oversized, EncodeFrame(kAnswerStart, good)}));
    EXPECT_EQ(finder.Next(), good);
    EXPECT_EQ(finder.DiscardedBytes(), oversized.size());
}

// The host accepts only the answer to its own request; anything else costs one
// byte, so an answer that lies inside or right after a refused frame is found.
TEST(FrameFinder, RefusedFrameGivesUpOneByteOnly) {
    const Frame wanted = Answer(3, 42, Command::ReadRecycleCount, {0, 7});
    const Bytes wantedWire = EncodeFrame(kAnswerStart, wanted);
    // This predicate is given to Next and decides on a frame whose CRC is already good; a refusal
    // sends the search on from the next byte.
    auto accept = [](const Frame& f) { return f.address == 3 && f.sequence == 42; };

    struct Case {
        const char* what;
        Bytes stream;
    };
    const Frame late = Answer(3, 41, Command::ReadRecycleCount, {0, 6});
    const Frame wrongAddress = Answer(4, 42, Command::ReadRecycleCount, {0, 6});
    // A valid frame whose data carries the wanted answer in full.
    const Frame carrier = Answer(9, 1, Command::ReadBarcode, Concat({{0}, wantedWire}));
    // A false start whose length claims more bytes than ever arrive.
    const Bytes falseStart{0x5A, 0x03, 0x2A, 0x40, 0x03, 0x00};
    // The false start shares address 3 and sequence 0x2A = 42 with the wanted answer and claims
    // 0x0300 = 768 data bytes, so only its missing bytes tell it apart. In the carrier case the
    // wanted frame lies inside another's data, and skipping the refused frame as a whole would
    // lose it.
    const Case cases[] = {
        {"late answer then the right one", Concat({EncodeFrame(kAnswerStart, late), wantedWire})},
        {"other address then the right one", Concat({EncodeFrame(kAnswerStart, wrongAddress), wantedWire})},
        {"right one inside a refused frame", EncodeFrame(kAnswerStart, carrier)},
        {"right one after an unfinished false start", Concat({falseStart, wantedWire})},
    };
    for (const Case& c : cases) {
        FrameFinder finder(kAnswerStart);
        finder.Feed(c.stream);
        EXPECT_EQ(finder.Next(accept), wanted) << c.what;
    }
}

TEST(FrameFinder, WaitsForMoreWhileACandidateIsIncompleteAndClearForgets) {
    const Bytes wire = EncodeFrame(kAnswerStart, Answer(0, 0, Command::Reset, {0, 'x'}));
    FrameFinder finder(kAnswerStart);
    finder.Feed(std::span(wire).first(wire.size() - 1));
    EXPECT_EQ(finder.Next(), std::nullopt);
    EXPECT_EQ(finder.Pending().size(), wire.size() - 1);
    finder.Clear();
    finder.Feed(std::span(wire).last(1));
    EXPECT_EQ(finder.Next(), std::nullopt);
    // Only the last byte, fed alone after Clear, is counted: the 9 bytes that Clear dropped do not
    // show up as discarded.
    EXPECT_EQ(finder.DiscardedBytes(), 1u);
    EXPECT_TRUE(finder.Pending().empty());
}

TEST(CommandTable, NamesCodesAndSizes) {
    ASSERT_EQ(AllCommands().size(), 16u);
    for (const CommandInfo& info : AllCommands()) {
        // The addresses are compared, so FindCommand must return the table's own entry, and two
        // commands with the same code would fail here.
        EXPECT_EQ(FindCommand(ToByte(info.command)), &info);
        EXPECT_STREQ(CommandName(ToByte(info.command)), info.name);
        // maxOkPayload leaves out the status byte, hence the + 1 before comparing with the frame's
        // limit.
        EXPECT_LE(info.maxOkPayload + 1, kMaxData) << info.name;
    }
    EXPECT_STREQ(CommandName(0x10), "RESET");
    EXPECT_STREQ(CommandName(0x11), "QUERY_STATE");
    EXPECT_STREQ(CommandName(0x00), "UNKNOWN");
    // An unknown code gives a null pointer, while CommandName gives "UNKNOWN" for one, so a caller
    // of FindCommand has to check first.
    EXPECT_EQ(FindCommand(0x12), nullptr);
    EXPECT_EQ(FindCommand(ToByte(Command::MacInit))->requestLength, 2u);
    // One sensor byte, four characters and one byte of seconds make the 6.
    EXPECT_EQ(FindCommand(ToByte(Command::QueryState))->maxOkPayload, 6u);
    EXPECT_STREQ(StatusName(ToByte(Status::Ok)), "OK");
    EXPECT_STREQ(StatusName(ToByte(Status::Busy)), "BUSY");
    EXPECT_STREQ(StatusName(9), "UNKNOWN");
}

}  // namespace
}  // namespace tarkel::proto

namespace tarkel::proto {
namespace {

TEST(CommandTable, AnswerShapes) {
    struct Case {
        Command command;
        std::vector<std::uint8_t> data;
        bool valid;
    };
    // The first byte is the status. With 0 the payload after it must fit the command; with another
    // status, such as 4, nothing may follow. A full barcode answer is therefore 1 status byte and
    // kMaxData - 1 bytes of payload.
    const Case cases[] = {
        {Command::QueryState, {0, 1, '1', '0', '0', '0', 5}, true},
        {Command::QueryState, {0, 1, '1', '0', '0', '0'}, false},        // one status byte short
        {Command::QueryState, {0, 1, '1', '0', '0', '0', 5, 0}, false},  // one too many
        {Command::ReadRecycleCount, {0, 255}, true},
        {Command::ReadRecycleCount, {0}, false},
        {Command::EjectOut, {0}, true},
        {Command::EjectOut, {0, 1}, false},
        {Command::EjectOut, {4}, true},      // NO_CARD
        {Command::EjectOut, {4, 0}, false},  // a refusal carries no payload
        {Command::Reset, {0}, true},         // empty version text
        {Command::ReadBarcode, std::vector<std::uint8_t>(kMaxData, 0), true},
        {Command::MoveCard, {}, false},  // no status byte at all
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnswerShapeValid(*FindCommand(ToByte(c.command)), c.data), c.valid)
            << CommandName(ToByte(c.command)) << " with " << c.data.size() << " bytes";
    }
}

// What the bytes of one answer wait were: the echo, noise, the answer and
// every refused candidate with its reason, covering every byte once.
TEST(SegmentReceived, EveryByteWithWhatTheLibraryTookItFor) {
    const ExpectedAnswer expected{3, 9, 0x22};  // EJECT_OUT at 3, sequence 9
    // The command is a plain byte here, so that a case can send one that was not asked for.
    auto answer = [](std::uint8_t address, std::uint8_t sequence, std::uint8_t command, Bytes data) {
        return EncodeFrame(kAnswerStart, Frame{address, sequence, command, std::move(data)});
    };
    const Bytes request = EncodeFrame(kRequestStart, Frame{3, 9, 0x22, {}});
    const Bytes good = answer(3, 9, 0x22, {0x00});
    Bytes badCrc = good;
    badCrc.back() ^= 0x40;
    // The candidate's length takes its high byte from the last 0x00 here and its low byte from the
    // 0x5A that starts the next frame, giving 90 data bytes that never arrive.
    const Bytes falseStart{0x5A, 0x03, 0x09, 0x22, 0x00};  // its length (0x005A) runs past the frame after it
    using K = SegmentKind;
    struct Case {
        const char* name;
        std::vector<std::pair<Bytes, K>> parts;  // received, part by part, and what each part is
    };
    // The parts are joined in order, and the segments must come back with the same borders. An
    // answer that differs in both address and sequence counts as a wrong sequence; a wrong address
    // alone is reported as such. The echo ends at the first byte that differs from the request, so
    // a later 0xA5 is noise.
    const Case cases[] = {
        {"echo, noise, a bad checksum, the answer",
         {{request, K::Echo}, {{0xEE, 0x13}, K::Noise}, {badCrc, K::BadChecksum}, {good, K::Answer}}},
        {"every refused kind, then the answer, a second one and a cut-off frame",
         {{answer(4, 9, 0x22, {0x00}), K::WrongAddress},
          {answer(3, 8, 0x22, {0x00}), K::WrongSequence},
          {answer(3, 9, 0x23, {0x00}), K::WrongCommand},
          {answer(3, 9, 0x22, {0x00, 0x01}), K::BadShape},
          {good, K::Answer},
          {good, K::Surplus},
          {Bytes(good.begin(), good.begin() + 4), K::Incomplete}}},
        {"a late answer from the device asked before is late, not from a wrong address",
         {{answer(2, 8, 0x22, {0x00}), K::WrongSequence}, {good, K::Answer}}},
        {"a false start before the answer", {{falseStart, K::Noise}, {good, K::Answer}}},
        {"a false start before a bad answer, no answer", {{falseStart, K::Noise}, {badCrc, K::BadChecksum}}},
        {"half an echo, then noise that starts like the request",
         {{Bytes(request.begin(), request.begin() + 3), K::Echo}, {{0x00, 0xA5}, K::Noise}}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes received;
        std::vector<Segment> expectedSegments;
        std::optional<AnswerSpan> accepted;
        for (const auto& [bytes, kind] : c.parts) {
            // The function is told where the accepted answer lies and does not choose it. Offset
            // and length are taken before the part is appended, while received.size() is still its
            // start; a case without an answer passes nullopt.
            if (kind == K::Answer) accepted = AnswerSpan{received.size(), bytes.size()};
            expectedSegments.push_back(
                {static_cast<std::uint32_t>(received.size()), static_cast<std::uint32_t>(bytes.size()), kind});
            received.insert(received.end(), bytes.begin(), bytes.end());
        }
        const std::vector<Segment> segments = SegmentReceived(request, received, accepted, expected);
        // The loop below indexes both lists, so their sizes have to agree first.
        ASSERT_EQ(segments.size(), expectedSegments.size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i], expectedSegments[i])
                << i << ": " << SegmentKindName(segments[i].kind) << " at " << segments[i].offset << "+"
                << segments[i].length << ", expected " << SegmentKindName(expectedSegments[i].kind);
        }
    }
    EXPECT_STREQ(SegmentKindName(K::WrongSequence), "wrong sequence");
    // A value outside the enum must still give a printable name.
    EXPECT_STREQ(SegmentKindName(static_cast<SegmentKind>(99)), "unknown");
}

}  // namespace
}  // namespace tarkel::proto
