// The trace hook of tarkel_trace.h through the C interface, against a scripted
// device on a real pseudo-terminal: what a record says about each kind of
// answer, the calls that send nothing, switching off, and a call from inside
// the handler.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "protocol/commands.h"
#include "pty_peer.h"
#include "tarkel_dll.h"
#include "tarkel_trace.h"

namespace tarkel::test {
namespace {

using proto::Frame;

// The length counts too: a frame with this seven-byte payload is 15 bytes long, which is why the
// case with a bad frame before the answer expects the answer at offset 15.
const Bytes kStatusPayload{0x00, 0x05, '1', '0', '0', '2', 17};  // OK + six status bytes

// What a handler saw, copied while the record was alive.
struct Copy {
    unsigned size = 0;
    std::string port, commandName, resultName;
    // The sequence starts at -2 because -1 is a real value, given for calls that send nothing.
    int address = -1, command = -1, sequence = -2, result = -1;
    long long wallTimeMicros = 0, durationMicros = 0;
    bool requestNull = false;
    Bytes request, received;
    unsigned answerOffset = 0, answerLength = 0;
};

// Runs inside the library call being traced and appends one Copy to the vector passed as context.
// Text and bytes go into storage of their own, so the tests can read them after the record is
// gone.
void TARKEL_CALL Keep(const TarkelTraceRecord* r, void* context) {
    Copy c;
    c.size = r->size;
    c.port = r->port;
    c.commandName = r->commandName;
    c.resultName = r->resultName;
    c.address = r->address;
    c.command = r->command;
    c.sequence = r->sequence;
    c.result = r->result;
    c.wallTimeMicros = r->wallTimeMicros;
    c.durationMicros = r->durationMicros;
    // Kept apart from the bytes, because an empty vector could not tell a null request from one of
    // length zero.
    c.requestNull = r->request == nullptr;
    if (r->request) c.request.assign(r->request, r->request + r->requestLength);
    if (r->received) c.received.assign(r->received, r->received + r->receivedLength);
    c.answerOffset = r->answerOffset;
    c.answerLength = r->answerLength;
    static_cast<std::vector<Copy>*>(context)->push_back(std::move(c));
}

// Installs Keep for the test's lifetime; the hook is off again afterwards.
class Kept {
public:
    Kept() { EXPECT_EQ(Tarkel_SetTraceHandler(&Keep, &records_), TARKEL_OK); }
    // The library was given the address of records_, so the hook must go before the vector does.
    // This order holds because a destructor's body runs before the members are destroyed.
    ~Kept() { Tarkel_SetTraceHandler(nullptr, nullptr); }
    const std::vector<Copy>& records() const { return records_; }

private:
    std::vector<Copy> records_;
};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Corrupted(Bytes frame) {
    // Flipping one bit always changes the last byte, for example 0x13 to 0x53, so the checksum no
    // longer matches. The frame must not be empty; it is taken by value, which leaves the caller's
    // bytes as they were.
    frame.back() ^= 0x40;
    return frame;
}

long long WallMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct RecordCase {
    const char* what;
    std::function<Bytes(const Frame&)> answer;  // all the device sends, in one piece
    int result;
    const char* resultName;
    int answerOffset;  // -1: no answer accepted
};

TEST(TraceHook, ARecordShowsEveryByteAndWhichWereTheAnswer) {
    const std::vector<RecordCase> cases{
        {"clean answer", [](const Frame& r) { return AnswerTo(r, kStatusPayload); }, TARKEL_OK, "OK", 0},
        {"garbage before the answer",
         [](const Frame& r) {
             // Three stray bytes come first, so the answer starts at offset 3 of the received
             // bytes.
             return Join({{0xEE, 0x13, 0x5A}, AnswerTo(r, kStatusPayload)});
         },
         TARKEL_OK, "OK", 3},
        {"a bad checksum", [](const Frame& r) { return Corrupted(AnswerTo(r, kStatusPayload)); }, TARKEL_ERR_BAD_FRAME,
         "BAD_FRAME", -1},
        {"a bad checksum, then the answer",
         [](const Frame& r) {
             // A rejected frame must not end the call: reading goes on and accepts the good frame
             // behind it.
             return Join({Corrupted(AnswerTo(r, kStatusPayload)), AnswerTo(r, kStatusPayload)});
         },
         TARKEL_OK, "OK", 15},
        {"a refusal", [](const Frame& r) { return AnswerTo(r, {0x04}); }, TARKEL_ERR_DEVICE + 4, "DEVICE+NO_CARD", 0},
        {"no answer", [](const Frame&) { return Bytes{}; }, TARKEL_ERR_NO_ANSWER, "NO_ANSWER", -1},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPeer peer([&](const Frame& r) {
            const Bytes bytes = c.answer(r);
            return bytes.empty() ? Script{} : Script{{{bytes}}};
        });
        const TARKEL_HANDLE h = Tarkel_CommOpenWithBaud(peer.SlavePath().c_str(), 115200);
        ASSERT_NE(h, nullptr);
        // Installed after the open but still in place during the close, so the single record
        // expected below has to be the query's.
        Kept kept;
        StatusBlock block{};
        const long long before = WallMicros();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(Tarkel_QueryState(h, 3, &block, nullptr), c.result);
        const auto took = std::chrono::steady_clock::now() - started;
        const long long after = WallMicros();
        EXPECT_EQ(Tarkel_CommClose(h), TARKEL_OK);  // gives no record

        ASSERT_EQ(kept.records().size(), 1u);
        const Copy& r = kept.records()[0];
        // The request as the device decoded it is the reference for the record's sequence and
        // request bytes.
        const Frame request = peer.Requests().at(0);
        EXPECT_EQ(r.size, sizeof(TarkelTraceRecord));
        EXPECT_EQ(r.port, peer.SlavePath());
        EXPECT_EQ(r.address, 3);
        EXPECT_EQ(r.command, 0x11);
        EXPECT_EQ(r.commandName, "QUERY_STATE");
        EXPECT_EQ(r.sequence, request.sequence);
        EXPECT_EQ(r.request, proto::EncodeFrame(proto::kRequestStart, request));
        // The answer depends on the request alone, so calling the function again rebuilds exactly
        // what the device sent, including garbage and rejected frames.
        EXPECT_EQ(r.received, c.answer(request));
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.resultName, c.resultName);
        if (c.answerOffset < 0) {
            // Without an accepted answer the length is 0, and the offset is left unchecked.
            EXPECT_EQ(r.answerLength, 0u);
        } else {
            EXPECT_EQ(r.answerOffset, static_cast<unsigned>(c.answerOffset));
            // A refusal is an accepted answer as well: it is the one case here that has an offset
            // and a result other than TARKEL_OK, and its payload is 0x04. The slice of received
            // bytes must equal this frame without anything around it.
            const Bytes answer = AnswerTo(request, c.result == TARKEL_OK ? kStatusPayload : Bytes{0x04});
            EXPECT_EQ(r.answerLength, answer.size());
            EXPECT_EQ(Bytes(r.received.begin() + c.answerOffset, r.received.begin() + c.answerOffset + r.answerLength),
                      answer);
        }
        EXPECT_GE(r.wallTimeMicros, before);
        // Start plus duration gives the end of the exchange, which may pass the wall clock read
        // after the call by at most one microsecond.
        EXPECT_LE(r.wallTimeMicros + r.durationMicros, after + 1);
        EXPECT_GT(r.durationMicros, 0);
        // The steady clock was read on both sides of the call, so the recorded duration cannot be
        // longer than that span.
        EXPECT_LE(r.durationMicros, std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    }
}

TEST(TraceHook, CallsThatSendNothingAreRecordedAndANullHandlerSwitchesOff) {
    PtyPeer peer([](const Frame& r) { return Script{{{AnswerTo(r, {0x00})}}}; });
    const TARKEL_HANDLE h = Tarkel_CommOpenWithBaud(peer.SlavePath().c_str(), 115200);
    ASSERT_NE(h, nullptr);
    std::vector<Copy> records;
    ASSERT_EQ(Tarkel_SetTraceHandler(&Keep, &records), TARKEL_OK);
    EXPECT_EQ(Tarkel_EjectCardOut(h, 16, nullptr), TARKEL_ERR_PARAM);  // no address 16
    EXPECT_EQ(Tarkel_EjectCardOut(nullptr, 2, nullptr), TARKEL_ERR_HANDLE);
    EXPECT_EQ(Tarkel_EjectCardOut(h, 2, nullptr), TARKEL_OK);
    // A null handler switches the hook off even when a context is passed with it.
    ASSERT_EQ(Tarkel_SetTraceHandler(nullptr, &records), TARKEL_OK);
    EXPECT_EQ(Tarkel_EjectCardOut(h, 2, nullptr), TARKEL_OK);  // not recorded
    EXPECT_EQ(Tarkel_CommClose(h), TARKEL_OK);

    ASSERT_EQ(records.size(), 3u);
    // Records 0 and 1 are the two refused calls. The port is "-" in both, even for the bad
    // address, where the handle itself was open.
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].port, "-");
        EXPECT_EQ(records[i].commandName, "EJECT_OUT");
        EXPECT_EQ(records[i].sequence, -1);
        EXPECT_TRUE(records[i].requestNull);
        EXPECT_TRUE(records[i].received.empty());
        EXPECT_EQ(records[i].answerLength, 0u);
    }
    EXPECT_EQ(records[0].address, 16);
    EXPECT_EQ(records[0].resultName, "PARAM");
    EXPECT_EQ(records[1].resultName, "HANDLE");
    EXPECT_EQ(records[2].port, peer.SlavePath());
    EXPECT_EQ(records[2].resultName, "OK");
    // The device saw the recorded call and also the one made after switching off, so sending does
    // not depend on the hook.
    EXPECT_EQ(peer.Requests().size(), 2u);
}

// What the handler's own calls into the library returned.
struct Inside {
    TARKEL_HANDLE handle = nullptr;
    int records = 0;
    int query = -1, eject = -1, setHandler = -1, setlog = -1, close = -1, openReason = -1;
    // Starts as a non-null value, so that the nullptr of a refused open differs from a field that
    // was never written.
    TARKEL_HANDLE opened = reinterpret_cast<TARKEL_HANDLE>(1);
};

void TARKEL_CALL CallBack(const TarkelTraceRecord*, void* context) {
    auto& inside = *static_cast<Inside*>(context);
    ++inside.records;
    StatusBlock block{};
    // If this query were allowed and recorded, the handler would enter itself again without end;
    // the refusal with TARKEL_ERR_REENTRANT prevents that.
    inside.query = Tarkel_QueryState(inside.handle, 1, &block, nullptr);
    inside.eject = Tarkel_EjectCardOut(inside.handle, 1, nullptr);
    // If this took effect, the handler would be gone after the first record, and inside.records
    // would stay at 1 instead of reaching 2.
    inside.setHandler = Tarkel_SetTraceHandler(nullptr, nullptr);
    inside.setlog = Tarkel_setlog(0, nullptr);
    inside.opened = Tarkel_CommOpen("COM1");
    inside.openReason = Tarkel_GetOpenError(nullptr, 0, nullptr);
    // A close that took effect here would make the second query from outside fail.
    inside.close = Tarkel_CommClose(inside.handle);
}

TEST(TraceHook, ACallFromInsideTheHandlerIsRefusedAndChangesNothing) {
    PtyPeer peer([](const Frame& r) { return Script{{{AnswerTo(r, kStatusPayload)}}}; });
    Inside inside;
    inside.handle = Tarkel_CommOpenWithBaud(peer.SlavePath().c_str(), 115200);
    ASSERT_NE(inside.handle, nullptr);
    ASSERT_EQ(Tarkel_SetTraceHandler(&CallBack, &inside), TARKEL_OK);

    StatusBlock block{};
    EXPECT_EQ(Tarkel_QueryState(inside.handle, 1, &block, nullptr), TARKEL_OK);
    EXPECT_EQ(inside.records, 1) << "the refused calls give no record of their own";
    EXPECT_EQ(inside.query, TARKEL_ERR_REENTRANT);
    EXPECT_EQ(inside.eject, TARKEL_ERR_REENTRANT);
    EXPECT_EQ(inside.setHandler, TARKEL_ERR_REENTRANT);
    EXPECT_EQ(inside.setlog, TARKEL_ERR_REENTRANT);
    EXPECT_EQ(inside.opened, nullptr);
    EXPECT_EQ(inside.openReason, TARKEL_OPEN_REENTRANT) << "the reason may be read inside the handler";
    EXPECT_EQ(inside.close, TARKEL_ERR_REENTRANT);

    // The handler is still installed, the handle still open, and only the
    // two calls from outside reached the device.
    EXPECT_EQ(Tarkel_QueryState(inside.handle, 1, &block, nullptr), TARKEL_OK);
    EXPECT_EQ(inside.records, 2);
    // The hook still points at the local variable inside, so it is removed before that goes out of
    // scope.
    ASSERT_EQ(Tarkel_SetTraceHandler(nullptr, nullptr), TARKEL_OK);
    EXPECT_EQ(peer.Requests().size(), 2u);
    EXPECT_EQ(Tarkel_CommClose(inside.handle), TARKEL_OK);
}

}  // namespace
}  // namespace tarkel::test
