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

// Result of a read or write that did not end in bytes.
void EndWith(Transaction& t, OpenPort& port, IoStatus status, bool writing) {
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
            t.result = writing ? TARKEL_ERR_PORT : (t.received.empty() ? TARKEL_ERR_NO_ANSWER : TARKEL_ERR_BAD_FRAME);
            t.note = writing ? "write timed out" : (t.received.empty() ? "no answer" : "no valid answer");
            return;
        case IoStatus::Ok:
            return;
    }
}

void ReceiveAnswer(Transaction& t, OpenPort& port, std::uint8_t address, const proto::CommandInfo& command) {
    const AnswerLimits limits = LimitsFor(command, port.baud, port.turnaround);
    const auto accept = [&](const proto::Frame& f) {
        return f.address == address && f.sequence == t.sequence && f.command == proto::ToByte(command.command) &&
               proto::AnswerShapeValid(command, f.data);
    };
    proto::FrameScanner scanner(proto::kAnswerStart);
    const Clock::time_point sent = Clock::now();
    Clock::time_point giveUp = sent + limits.firstByte;
    std::array<std::uint8_t, 512> chunk{};

    for (;;) {
        const Clock::time_point deadline =
            t.received.empty() ? giveUp : std::min(giveUp, Clock::now() + limits.gap);
        const IoResult r = port.line->Read(chunk, deadline);
        if (r.status != IoStatus::Ok) {
            t.discarded = scanner.DiscardedBytes() + scanner.Pending().size();
            EndWith(t, port, r.status, false);
            return;
        }
        if (t.received.empty()) giveUp = Clock::now() + limits.afterFirstByte;
        const std::span<const std::uint8_t> bytes(chunk.data(), r.bytes);
        t.received.insert(t.received.end(), bytes.begin(), bytes.end());
        scanner.Feed(bytes);
        if (auto answer = scanner.Next(accept)) {
            t.discarded = scanner.DiscardedBytes();
            t.answerBytes = proto::EncodeFrame(proto::kAnswerStart, *answer);
            // The scanner saw every received byte; what it has not consumed
            // yet came after the answer.
            t.answerOffset = t.received.size() - scanner.Pending().size() - t.answerBytes.size();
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
