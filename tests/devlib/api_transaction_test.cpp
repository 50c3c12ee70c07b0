// The C interface against a scripted device on a real pseudo-terminal: what
// each kind of answer (or its absence) gives, what reaches the caller's
// buffers, and what goes on the wire.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "protocol/commands.h"
#include "pty_peer.h"
#include "tarkel_dll.h"

namespace tarkel::test {
namespace {

using proto::Command;
using proto::Frame;

const Bytes kStatusPayload{0x00, 0x05, '1', '0', '0', '2', 17};  // OK + six status bytes

Bytes Corrupted(Bytes frame) {
    frame.back() ^= 0x40;
    return frame;
}

Frame With(Frame request, std::uint8_t address, std::uint8_t sequence) {
    request.address = address;
    request.sequence = sequence;
    return request;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Opens the peer's line at 115200 baud and closes it at the end.
class Connected {
public:
    explicit Connected(const PtyPeer& peer, int baud = 115200)
        : handle_(Tarkel_CommOpenWithBaud(peer.SlavePath().c_str(), baud)) {}
    ~Connected() {
        if (handle_) Tarkel_CommClose(handle_);
    }
    TARKEL_HANDLE get() const { return handle_; }

private:
    TARKEL_HANDLE handle_;
};

struct AnswerCase {
    const char* what;
    std::function<Script(const Frame&)> script;
    int expected;
};

// Every case asks for the status block of address 3. An answer only counts
// when it is complete, has a good CRC and matches address, sequence and command.
TEST(DeviceCall, AnswersAndFaultsGiveTheDocumentedResult) {
    const std::vector<AnswerCase> cases = {
        {"clean answer", [](const Frame& r) { return Script{{{AnswerTo(r, kStatusPayload)}}}; }, TARKEL_OK},
        {"garbage before the frame",
         [](const Frame& r) {
             return Script{{{Join({{0x00, 0xFF, 0x5A, 0x5A, 0x13}, AnswerTo(r, kStatusPayload)})}}};
         },
         TARKEL_OK},
        {"frame split in pieces with pauses",
         [](const Frame& r) {
             const Bytes a = AnswerTo(r, kStatusPayload);
             return Script{{{Bytes(a.begin(), a.begin() + 3)},
                            {Bytes(a.begin() + 3, a.begin() + 9), std::chrono::milliseconds(5)},
                            {Bytes(a.begin() + 9, a.end()), std::chrono::milliseconds(5)}}};
         },
         TARKEL_OK},
        {"late answer to an earlier request first",
         [](const Frame& r) {
             return Script{
                 {{Join({AnswerTo(With(r, 3, r.sequence - 1), kStatusPayload), AnswerTo(r, kStatusPayload)})}}};
         },
         TARKEL_OK},
        {"bad CRC, then the good frame",
         [](const Frame& r) {
             return Script{{{Join({Corrupted(AnswerTo(r, kStatusPayload)), AnswerTo(r, kStatusPayload)})}}};
         },
         TARKEL_OK},
        {"bad CRC only", [](const Frame& r) { return Script{{{Corrupted(AnswerTo(r, kStatusPayload))}}}; },
         TARKEL_ERR_BAD_FRAME},
        {"answer from another address",
         [](const Frame& r) { return Script{{{AnswerTo(With(r, 4, r.sequence), kStatusPayload)}}}; },
         TARKEL_ERR_BAD_FRAME},
        {"answer with a wrong sequence only",
         [](const Frame& r) { return Script{{{AnswerTo(With(r, 3, r.sequence + 1), kStatusPayload)}}}; },
         TARKEL_ERR_BAD_FRAME},
        {"status block one byte short",
         [](const Frame& r) {
             return Script{{{AnswerTo(r, Bytes(kStatusPayload.begin(), kStatusPayload.end() - 1))}}};
         },
         TARKEL_ERR_BAD_FRAME},
        {"garbage only", [](const Frame&) { return Script{{{Bytes(40, 0x5A)}}}; }, TARKEL_ERR_BAD_FRAME},
        {"device refuses: no card", [](const Frame& r) { return Script{{{AnswerTo(r, {0x04})}}}; },
         TARKEL_ERR_DEVICE + 0x04},
        {"device refuses: busy", [](const Frame& r) { return Script{{{AnswerTo(r, {0x08})}}}; },
         TARKEL_ERR_DEVICE + 0x08},
        {"silent device", [](const Frame&) { return Script{}; }, TARKEL_ERR_NO_ANSWER},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPeer peer(c.script);
        Connected port(peer);
        ASSERT_NE(port.get(), nullptr);
        StatusBlock block{};
        std::vector<unsigned char> reply(TARKEL_REPLY_SIZE, 0xEE);

        EXPECT_EQ(Tarkel_QueryState(port.get(), 3, &block, reply.data()), c.expected);

        const bool ok = c.expected == TARKEL_OK;
        EXPECT_EQ(block.sensors, ok ? 0x05 : 0);
        EXPECT_EQ(block.autoEjectTime, ok ? 17 : 0);
        EXPECT_EQ(block.reserved[0], 0);
        // The reply buffer holds the accepted answer frame, and nothing is written without one.
        const bool answered = ok || c.expected >= TARKEL_ERR_DEVICE;
        EXPECT_EQ(reply[0], answered ? proto::kAnswerStart : 0xEE);
        EXPECT_EQ(reply[1], answered ? 3 : 0xEE);
    }
}

// Buffers are allocated at exactly their documented size, so the address
// sanitizer reports any write past them.
TEST(DeviceCall, LongAnswersAreCutToTheCallersBuffers) {
    const Bytes longText(proto::kMaxData - 1, 'A');
    PtyPeer peer([&](const Frame& r) { return Script{{{AnswerTo(r, Join({{0x00}, longText}))}}}; });
    Connected port(peer);
    ASSERT_NE(port.get(), nullptr);

    auto version = std::make_unique<char[]>(TARKEL_VERSION_SIZE);
    auto reply = std::make_unique<unsigned char[]>(TARKEL_REPLY_SIZE);
    ASSERT_EQ(Tarkel_Reset(port.get(), 0, version.get(), reply.get()), TARKEL_OK);
    EXPECT_EQ(std::strlen(version.get()), TARKEL_VERSION_SIZE - 1u);
    EXPECT_EQ(reply[0], proto::kAnswerStart);
    EXPECT_EQ(reply[TARKEL_REPLY_SIZE - 1], 'A');  // the 1208-byte frame cut to 1064 bytes

    auto barcode = std::make_unique<char[]>(TARKEL_BARCODE_SIZE);
    int length = -1;
    ASSERT_EQ(Tarkel_ReadBarcode(port.get(), 0, barcode.get(), &length, reply.get()), TARKEL_OK);
    EXPECT_EQ(length, TARKEL_BARCODE_SIZE - 1);
    EXPECT_EQ(barcode[TARKEL_BARCODE_SIZE - 1], '\0');
    EXPECT_EQ(std::strlen(barcode.get()), TARKEL_BARCODE_SIZE - 1u);
}

TEST(DeviceCall, ShortTextsAndCountReachTheCaller) {
    PtyPeer peer([](const Frame& r) {
        if (r.command == proto::ToByte(Command::ReadRecycleCount)) return Script{{{AnswerTo(r, {0x00, 0xFE})}}};
        return Script{{{AnswerTo(r, {0x00, 'Q', 'R', '-', '1'})}}};
    });
    Connected port(peer);
    ASSERT_NE(port.get(), nullptr);
    auto count = std::make_unique<unsigned char>(0);
    EXPECT_EQ(Tarkel_ReadRecycleCount(port.get(), 1, count.get(), nullptr), TARKEL_OK);
    EXPECT_EQ(*count, 0xFE);

    char barcode[TARKEL_BARCODE_SIZE] = {};
    int length = -1;
    EXPECT_EQ(Tarkel_ReadBarcode(port.get(), 1, barcode, &length, nullptr), TARKEL_OK);
    EXPECT_STREQ(barcode, "QR-1");
    EXPECT_EQ(length, 4);
    char version[TARKEL_VERSION_SIZE] = {};
    EXPECT_EQ(Tarkel_Reset(port.get(), 1, version, nullptr), TARKEL_OK);
    EXPECT_STREQ(version, "QR-1");
}

// What each call puts on the wire. The device answers every request with a
// plain OK of the right shape.
TEST(DeviceCall, EachCallSendsItsCommandAndData) {
    PtyPeer peer([](const Frame& r) {
        Bytes data{0x00};
        if (r.command == proto::ToByte(Command::QueryState)) data = kStatusPayload;
        if (r.command == proto::ToByte(Command::ReadRecycleCount)) data.push_back(9);
        return Script{{{AnswerTo(r, data)}}};
    });
    Connected port(peer);
    const TARKEL_HANDLE h = port.get();
    ASSERT_NE(h, nullptr);
    unsigned char reply[TARKEL_REPLY_SIZE];
    char text[TARKEL_BARCODE_SIZE];
    StatusBlock block{};
    unsigned char count = 0;
    int length = 0;

    struct Case {
        std::function<int()> call;
        Command command;
        Bytes data;
    };
    const Case cases[] = {
        {[&] { return Tarkel_Reset(h, 0, text, reply); }, Command::Reset, {}},
        {[&] { return Tarkel_QueryState(h, 1, &block, reply); }, Command::QueryState, {}},
        {[&] { return Tarkel_MoveCard(h, 2, TARKEL_MOVE_PRINT1); }, Command::MoveCard, {0x34}},
        {[&] { return Tarkel_EjectCardFront(h, 3, reply); }, Command::EjectFront, {}},
        {[&] { return Tarkel_EjectCardOut(h, 4, reply); }, Command::EjectOut, {}},
        {[&] { return Tarkel_CaptureCardBack(h, 5, reply); }, Command::CaptureBack, {}},
        {[&] { return Tarkel_CaptureCardOut(h, 6, reply); }, Command::CaptureOut, {}},
        {[&] { return Tarkel_SetCardTerminationPos(h, 7, TARKEL_TERM_PRINT, reply); },
         Command::SetTerminationPos,
         {0x32}},
        {[&] { return Tarkel_EnableWork(h, 8, TARKEL_ENTRY_FORBID, reply); }, Command::EnableWork, {0x31}},
        {[&] { return Tarkel_SetAutoEjectTime(h, 9, 59, reply); }, Command::SetAutoEjectTime, {59}},
        {[&] { return Tarkel_ReadRecycleCount(h, 10, &count, reply); }, Command::ReadRecycleCount, {}},
        {[&] { return Tarkel_ClearRecycleCount(h, 11, reply); }, Command::ClearRecycleCount, {}},
        {[&] { return Tarkel_MacInit(h, 0, TARKEL_MACINIT_DEFAULTS, 0, reply); }, Command::MacInit, {0x30, 0x00}},
        {[&] { return Tarkel_SetMacAddr(h, 12, 15, reply); }, Command::SetMacAddr, {15}},
        {[&] { return Tarkel_ReadBarcode(h, 13, text, &length, reply); }, Command::ReadBarcode, {}},
        {[&] { return Tarkel_SetBarcode(h, 0x10E, TARKEL_READER_ONLY_QR, reply); }, Command::SetBarcode, {0x34}},
    };
    // Address 0x10E: only the low 8 bits count, so it is address 14.
    const std::uint8_t addresses[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 12, 13, 14};
    for (const Case& c : cases) EXPECT_EQ(c.call(), TARKEL_OK) << proto::CommandName(proto::ToByte(c.command));

    const std::vector<Frame> sent = peer.Requests();
    ASSERT_EQ(sent.size(), std::size(cases));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(proto::CommandName(proto::ToByte(cases[i].command)));
        EXPECT_EQ(sent[i].command, proto::ToByte(cases[i].command));
        EXPECT_EQ(sent[i].data, cases[i].data);
        EXPECT_EQ(sent[i].address, addresses[i]);
        EXPECT_EQ(sent[i].sequence, static_cast<std::uint8_t>(sent[0].sequence + i));  // one new sequence per request
    }
}

TEST(DeviceCall, BadArgumentsFailWithoutTouchingTheBus) {
    PtyPeer peer([](const Frame& r) { return Script{{{AnswerTo(r, {0x00})}}}; });
    Connected port(peer);
    const TARKEL_HANDLE h = port.get();
    ASSERT_NE(h, nullptr);
    unsigned char reply[TARKEL_REPLY_SIZE];
    const std::function<int()> calls[] = {
        [&] { return Tarkel_Reset(h, 0, nullptr, reply); },
        [&] { return Tarkel_QueryState(h, 0, nullptr, reply); },
        [&] { return Tarkel_ReadRecycleCount(h, 0, nullptr, reply); },
        [&] { return Tarkel_ReadBarcode(h, 0, nullptr, nullptr, reply); },
        [&] { return Tarkel_EjectCardOut(h, 16, reply); },
        [&] { return Tarkel_EjectCardOut(h, 0x110, reply); },  // low 8 bits: 16
        [&] { return Tarkel_EjectCardOut(h, -1, reply); },     // low 8 bits: 255
        [&] { return Tarkel_MoveCard(h, 0, 256); },
        [&] { return Tarkel_SetAutoEjectTime(h, 0, -1, reply); },
        [&] { return Tarkel_MacInit(h, 0, 0x30, 300, reply); },
        // A device moved above address 15 could not be reached any more.
        [&] { return Tarkel_SetMacAddr(h, 0, 16, reply); },
        [&] { return Tarkel_SetMacAddr(h, 0, 255, reply); },
        [&] { return Tarkel_SetMacAddr(h, 0, -1, reply); },
    };
    for (const auto& call : calls) EXPECT_EQ(call(), TARKEL_ERR_PARAM);
    EXPECT_TRUE(peer.Requests().empty());
    // Values the library can send go to the device, which judges them.
    EXPECT_EQ(Tarkel_SetAutoEjectTime(h, 0, 60, reply), TARKEL_OK);
    EXPECT_EQ(peer.Requests().size(), 1u);
}

// What a rough line puts before the answer: a two-wire adapter's echo of the
// request, and noise. Neither may cost the answer its time.
TEST(DeviceCall, TheRequestsEchoAndNoiseBeforeTheAnswerAreNoAnswer) {
    using std::chrono::milliseconds;
    const auto echo = [](const Frame& r) { return proto::EncodeFrame(proto::kRequestStart, r); };
    // One byte a piece, 7 ms apart: about the pace of a 1200 baud line (8.3 ms a byte).
    const auto paced = [](const Bytes& bytes) {
        std::vector<Piece> pieces;
        for (std::uint8_t byte : bytes) pieces.push_back({Bytes{byte}, milliseconds(7)});
        return pieces;
    };
    const struct {
        const char* what;
        int baud;
        std::function<Script(const Frame&)> script;
        int expected;
    } cases[] = {
        // The device takes longer to answer than the silence that ends an
        // answer (20 ms), well inside the time it has to begin one.
        {"echo, then a slow device's answer", 115200,
         [&](const Frame& r) {
             return Script{{{echo(r)}, {AnswerTo(r, kStatusPayload), milliseconds(30)}}};
         },
         TARKEL_OK},
        {"echo and nothing else", 115200, [&](const Frame& r) { return Script{{{echo(r)}}}; }, TARKEL_ERR_NO_ANSWER},
        {"echo, then a bad frame", 115200,
         [&](const Frame& r) {
             return Script{{{Join({echo(r), Corrupted(AnswerTo(r, kStatusPayload))})}}};
         },
         TARKEL_ERR_BAD_FRAME},
        // 20 bytes of noise and the 15-byte answer take about 240 ms; the
        // answer alone is allowed 218 ms at this rate.
        {"noise longer than the answer's slack, then the answer", 1200,
         [&](const Frame& r) {
             Bytes bytes(20, 0xA5);
             for (std::size_t i = 0; i < bytes.size(); i += 3) bytes[i] = proto::kAnswerStart;
             const Bytes answer = AnswerTo(r, kStatusPayload);
             bytes.insert(bytes.end(), answer.begin(), answer.end());
             return Script{paced(bytes)};
         },
         TARKEL_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPeer peer(c.script);
        Connected port(peer, c.baud);
        ASSERT_NE(port.get(), nullptr);
        StatusBlock block{};
        unsigned char reply[TARKEL_REPLY_SIZE];
        EXPECT_EQ(Tarkel_QueryState(port.get(), 3, &block, reply), c.expected);
    }
}

}  // namespace
}  // namespace tarkel::test
