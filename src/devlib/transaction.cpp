#include "transaction.h"

#include <algorithm>
#include <array>

#include "tarkel_dll.h"

namespace tarkel::devlib {
namespace {

// Time for the request to leave: its wire time twice over plus the margin.
Clock::time_point WriteDeadline(std::size_t bytes, int baud) {
    return Clock::now() + WireTime(bytes, baud) * 2 + kMargin;
}

int ResultOfAnswer(const proto::Frame& answer) {
    const std::uint8_t status = answer.data.front();
    return status == proto::ToByte(proto::Status::Ok) ? TARKEL_OK : TARKEL_ERR_DEVICE + status;
}

// Result of a read or write that did not end in bytes. A wait that heard
// nothing but the request's own echo had no answer.
void EndWith(Transaction& t, OpenPort& port, IoStatus status, bool writing, bool answerBegun = false) {
    switch (status) {
        case IoStatus::Interrupted:
            t.result = TARKEL_ERR_PORT_GONE;
            t.note = "handle closed during the call";
            return;
        case IoStatus::Gone:
            port.gone = true;
            t.result = TARKEL_ERR_PORT_GONE;
            t.note = "port gone";
            return;
        case IoStatus::Failed:
            if (!writing) port.gone = true;
            t.result = writing ? TARKEL_ERR_PORT : TARKEL_ERR_PORT_GONE;
            t.note = writing ? "write failed" : "read failed";
            return;
        case IoStatus::Timeout:
            t.result = writing ? TARKEL_ERR_PORT : (answerBegun ? TARKEL_ERR_BAD_FRAME : TARKEL_ERR_NO_ANSWER);
            t.note = writing ? "write timed out" : (answerBegun ? "no valid answer" : "no answer");
            return;
        case IoStatus::Ok: return;
    }
}

// Leading received bytes that repeat the request: a two-wire RS-485 adapter
// hands the host its own transmission back before any answer.
std::size_t EchoedBytes(const Transaction& t, std::size_t from) {
    std::size_t echoed = from;
    while (echoed < t.received.size() && echoed < t.request.size() && t.received[echoed] == t.request[echoed]) {
        ++echoed;
    }
    return echoed;
}

void ReceiveAnswer(Transaction& t, OpenPort& port, std::uint8_t address, const proto::CommandInfo& command) {
    const AnswerLimits limits = LimitsFor(command, port.baud, port.turnaround, port.roundTrip);
    const auto accept = [&](const proto::Frame& f) {
        return f.address == address && f.sequence == t.sequence && f.command == proto::ToByte(command.command) &&
               proto::AnswerShapeValid(command, f.data);
    };
    proto::FrameFinder finder(proto::kAnswerStart);
    const Clock::time_point sent = Clock::now();
    Clock::time_point giveUp = sent + limits.firstByte;
    std::array<std::uint8_t, 512> chunk{};
    // The echo of the request is no answer: it neither starts the answer's
    // clock nor counts as the silence after an answer's byte.
    std::size_t echoed = 0;
    bool answerBegun = false;
    Clock::time_point answerStart{};
    // Bytes heard beyond the largest answer (noise before it) took their wire
    // time too: the whole-answer limit grows by it, at most by that answer's.
    const std::size_t largestAnswer = proto::FrameSize(1 + command.maxOkPayload);

    for (;;) {
        const Clock::time_point deadline = answerBegun ? std::min(giveUp, Clock::now() + limits.gap) : giveUp;
        const IoResult r = port.line->Read(chunk, deadline);
        if (r.status != IoStatus::Ok) {
            t.discarded = finder.DiscardedBytes() + finder.Pending().size();
            EndWith(t, port, r.status, false, answerBegun);
            return;
        }
        const std::span<const std::uint8_t> bytes(chunk.data(), r.bytes);
        t.received.insert(t.received.end(), bytes.begin(), bytes.end());
        if (!answerBegun) {
            echoed = EchoedBytes(t, echoed);
            answerBegun = t.received.size() > echoed;
            answerStart = Clock::now();
        }
        if (answerBegun) {
            const std::size_t heard = t.received.size() - echoed;
            const std::size_t extra = std::min(heard > largestAnswer ? heard - largestAnswer : 0, largestAnswer);
            giveUp = answerStart + limits.afterFirstByte + WireTime(extra, port.baud);
        }
        finder.Feed(bytes);
        if (auto answer = finder.Next(accept)) {
            t.discarded = finder.DiscardedBytes();
            t.answerBytes = proto::EncodeFrame(proto::kAnswerStart, *answer);
            // The finder saw every received byte; what it has not consumed
            // yet came after the answer.
            t.answerOffset = t.received.size() - finder.Pending().size() - t.answerBytes.size();
            t.result = ResultOfAnswer(*answer);
            t.answer = std::move(answer);
            return;
        }
    }
}

}  // namespace

Transaction RunTransaction(OpenPort& port, std::uint8_t address, const proto::CommandInfo& command,
                           std::span<const std::uint8_t> data) {
    Transaction t;
    if (port.gone) {
        t.result = TARKEL_ERR_PORT_GONE;
        t.note = "port gone earlier";
        return t;
    }
    t.sequence = port.nextSequence++;
    proto::Frame request{address, t.sequence, proto::ToByte(command.command), {data.begin(), data.end()}};
    t.request = proto::EncodeFrame(proto::kRequestStart, request);

    // A late answer to an earlier request must not be taken for this one.
    port.line->DiscardInput();
    const IoResult written = port.line->Write(t.request, WriteDeadline(t.request.size(), port.baud));
    if (written.status != IoStatus::Ok) {
        EndWith(t, port, written.status, true);
        return t;
    }
    ReceiveAnswer(t, port, address, command);
    return t;
}

}  // namespace tarkel::devlib
