#include "transaction.h"

#include <algorithm>
#include <array>
#include <string>

#include "protocol/received_segments.h"
#include "tarkel_dll.h"

namespace tarkel::devlib {
namespace {

// Least wait for the server's reply to the check after no answer; four
// times the round trip allowed for when that is longer.
constexpr Micros kPeerCheckLeast{250'000};
// Calls in a row that heard the answer to the call before come late before
// the note says to raise ?latency=.
constexpr int kLateAnswersToTell = 3;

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

// The round trip one answered call saw: from the request handed to the line
// to its answer's first byte, less the wire time of the request and of that
// byte, which a local line takes too.
Micros RoundTripSample(Clock::duration firstByte, std::size_t requestBytes, int baud) {
    return std::chrono::duration_cast<Micros>(firstByte) - WireTime(requestBytes, baud) - WireTime(1, baud);
}

void ReceiveAnswer(Transaction& t, OpenPort& port, std::uint8_t address, const proto::CommandInfo& command) {
    const Micros network = port.roundTripEstimate.Allowance();
    const AnswerLimits limits = LimitsFor(command, port.baud, port.turnaround, network);
    const auto accept = [&](const proto::Frame& f) {
        return f.address == address && f.sequence == t.sequence && f.command == proto::ToByte(command.command) &&
               proto::AnswerShapeValid(command, f.data);
    };
    proto::FrameFinder finder(proto::kAnswerStart);
    const Clock::time_point sent = Clock::now();
    Clock::time_point giveUp = sent + limits.firstByte;
    // Once the device's budget is over and no byte came, a line that can ask
    // whether its server still listens asks (RFC 2217: a timing mark): the
    // reply, a round trip later, is back by the first-byte deadline, so
    // telling a hung server from a silent device after no answer costs no
    // further wait. A local line never asks.
    const Clock::time_point askAt = giveUp - network - kMargin;
    bool asked = network == Micros{0};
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
        const Clock::time_point deadline =
            answerBegun ? std::min(giveUp, Clock::now() + limits.gap) : (asked ? giveUp : askAt);
        const IoResult r = port.line->Read(chunk, deadline);
        if (r.status == IoStatus::Timeout && !answerBegun && !asked) {
            asked = true;
            port.line->AskPeer(giveUp);
            continue;
        }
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
            // Only an answer that began with the first byte after the echo
            // dates its own first byte.
            if (network > Micros{0} && t.answerOffset == echoed) {
                port.roundTripEstimate.Sample(RoundTripSample(answerStart - sent, t.request.size(), port.baud));
            }
            return;
        }
    }
}

// After no answer: whether the server in front of the line still listens
// (only an RFC 2217 line asks; the others answer Ok at once).
void CheckServer(Transaction& t, OpenPort& port, Clock::time_point sent) {
    const Micros wait = std::max(4 * port.roundTripEstimate.Allowance(), kPeerCheckLeast);
    const PeerCheck check = port.line->CheckPeer(sent, Clock::now() + wait);
    if (check.status == IoStatus::Timeout) {
        port.gone = true;
        t.result = TARKEL_ERR_PORT_GONE;
        t.note = "no answer, and the server answered no Telnet timing mark within " +
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) +
                 " ms: it has stopped";
        return;
    }
    if (check.status != IoStatus::Ok) {
        EndWith(t, port, check.status, false);
        return;
    }
    // Only a reply that came after the call's first-byte deadline (asked a
    // margin before the round trip allowed for) is a sample: it says the
    // network has slowed past the deadlines, which no answer can say, as none
    // comes in time. The quicker ones would only add their noise (and the
    // host's load) to the deadlines of a probe's silent addresses.
    if (check.roundTrip > port.roundTripEstimate.Allowance() + kMargin) {
        port.roundTripEstimate.Sample(check.roundTrip);
    }
}

// Whether the bytes heard held an answer to an earlier request: only looked
// for after a call that went without its answer.
bool HeardLateAnswer(const Transaction& t, std::uint8_t address, const proto::CommandInfo& command) {
    std::optional<proto::AnswerSpan> answer;
    if (t.answer) answer = proto::AnswerSpan{t.answerOffset, t.answerBytes.size()};
    const proto::ExpectedAnswer expected{address, t.sequence, proto::ToByte(command.command)};
    const auto segments = proto::SegmentReceived(t.request, t.received, answer, expected);
    return std::any_of(segments.begin(), segments.end(),
                       [](const proto::Segment& s) { return s.kind == proto::SegmentKind::WrongSequence; });
}

// Answers that keep coming after their deadline, call after call, say the
// round trip is longer than the deadlines allow for: the note says so and
// what to do (the deadlines follow the round trip only from answers that
// came in time, and a raw TCP line has nothing else to learn it from).
void NoteLateAnswers(Transaction& t, OpenPort& port, std::uint8_t address, const proto::CommandInfo& command) {
    const bool late = port.lastUnanswered && t.discarded > 0 && HeardLateAnswer(t, address, command);
    port.lateInARow = late ? port.lateInARow + 1 : 0;
    port.lastUnanswered = !t.answer;
    if (port.lateInARow < kLateAnswersToTell) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(port.roundTripEstimate.Allowance());
    if (!t.note.empty()) t.note += "; ";
    t.note += "late answer: the round trip is longer than " + std::to_string(ms.count()) + " ms; raise ?latency=";
}

// A good frame with another sequence number among the bytes heard is a late
// answer; the note names the request it answers when that is one of the
// port's latest: a late answer on a bus polled in turn carries the address of
// the device asked before, and without the request it answers it reads like
// an address conflict.
void NoteLateAnswerOrigins(Transaction& t, const OpenPort& port, std::uint8_t address,
                           const proto::CommandInfo& command) {
    std::optional<proto::AnswerSpan> answer;
    if (t.answer) answer = proto::AnswerSpan{t.answerOffset, t.answerBytes.size()};
    const proto::ExpectedAnswer expected{address, t.sequence, proto::ToByte(command.command)};
    for (const proto::Segment& segment : proto::SegmentReceived(t.request, t.received, answer, expected)) {
        if (segment.kind != proto::SegmentKind::WrongSequence) continue;
        const std::uint8_t sequence = t.received[segment.offset + 2];
        const std::uint8_t from = t.received[segment.offset + 1];
        const auto& earlier = port.recentRequests[sequence % OpenPort::kRecentRequests];
        const int callsBefore = static_cast<std::uint8_t>(t.sequence - sequence);
        std::string what = "late answer to seq=" + std::to_string(sequence);
        if (earlier.sent && earlier.sequence == sequence && earlier.address == from && callsBefore > 0 &&
            callsBefore < static_cast<int>(OpenPort::kRecentRequests))
            what += std::string(" (address ") + std::to_string(from) + ", " + earlier.command + ", " +
                    std::to_string(callsBefore) + (callsBefore == 1 ? " call" : " calls") + " before)";
        else
            what += " (from address " + std::to_string(from) + ", no request of the latest " +
                    std::to_string(OpenPort::kRecentRequests - 1) + ")";
        if (!t.note.empty()) t.note += "; ";
        t.note += what;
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
    const Clock::time_point sent = Clock::now();
    port.recentRequests[t.sequence % OpenPort::kRecentRequests] = {true, t.sequence, address, command.name};
    ReceiveAnswer(t, port, address, command);
    if (t.discarded > 0 || !t.answer) NoteLateAnswerOrigins(t, port, address, command);
    // A local line has no server to ask: its CheckPeer() returns at once.
    if (t.result == TARKEL_ERR_NO_ANSWER) CheckServer(t, port, sent);
    if (port.roundTrip > Micros{0} && !port.gone) NoteLateAnswers(t, port, address, command);
    return t;
}

}  // namespace tarkel::devlib
