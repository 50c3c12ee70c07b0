#include "net_line.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "bus_facts.h"
#include "net_socket.h"
#include "telnet_codec.h"

namespace tarkel::devlib {
namespace {

// Time to hand the server our own negotiation replies while reading.
constexpr Micros kReplyTime{500'000};
// Round-trip samples taken at open (timing marks); their median counts.
constexpr int kRoundTripSamples = 3;
// Longest wait for one timing mark: a server that ignores them leaves the
// open with the settings' answer time as the round trip.
constexpr std::chrono::seconds kTimingMarkWait{1};

class NetworkLine final : public SerialLine {
public:
    NetworkLine(std::unique_ptr<TcpSocket> socket, bool telnet) : socket_(std::move(socket)), telnet_(telnet) {}

    IoResult Write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override {
        if (!telnet_) return socket_->Send(bytes, deadline);
        escaped_.clear();
        telnet::AppendEscaped(bytes, escaped_);
        const IoResult sent = socket_->Send(escaped_, deadline);
        // The caller counts its own bytes, not the escapes.
        return {sent.status, sent.status == IoStatus::Ok ? bytes.size() : 0};
    }

    IoResult Read(std::span<std::uint8_t> buffer, Clock::time_point deadline) override {
        if (!telnet_) return socket_->Receive(buffer, deadline);
        for (;;) {
            if (!data_.empty()) {
                const std::size_t n = std::min(buffer.size(), data_.size());
                std::copy_n(data_.begin(), n, buffer.begin());
                data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(n));
                return {IoStatus::Ok, n};
            }
            if (const IoStatus status = ReceiveTelnet(deadline); status != IoStatus::Ok) return {status, 0};
        }
    }

    void DiscardInput() override {
        data_.clear();
        // What the server already sent: gone through the Telnet decoder (its
        // commands count) and dropped. A closed connection is left for the
        // next read to report.
        for (;;) {
            if (telnet_) {
                if (ReceiveTelnet(Clock::now()) != IoStatus::Ok) break;
                data_.clear();
            } else if (socket_->Receive(raw_, Clock::now()).status != IoStatus::Ok) {
                break;
            }
        }
    }

    void Interrupt() override { socket_->Interrupt(); }

    // ---- whether the server still listens: a Telnet timing mark, which
    // its Telnet layer answers at once whatever the device does ----

    bool AskPeer(Clock::time_point deadline) override {
        return ChecksPeer() && (markPending_ || SendTimingMark(deadline) == IoStatus::Ok);
    }

    PeerCheck CheckPeer(Clock::time_point since, Clock::time_point deadline) override {
        if (!ChecksPeer()) return {};
        if (!markPending_ && markAsked_ < since) {
            if (const IoStatus sent = SendTimingMark(deadline); sent != IoStatus::Ok) return {sent};
        }
        if (const IoStatus status = ReadUntil([&] { return !markPending_; }, deadline); status != IoStatus::Ok) {
            return {status};
        }
        // A question from an earlier call dates nothing of this one.
        return {IoStatus::Ok, markAsked_ >= since ? markRoundTrip_ : Micros{0}};
    }

    // ---- the open's negotiation ----

    IoStatus SendRaw(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
        return socket_->Send(bytes, deadline).status;
    }

    // Reads until `done()` holds or the deadline passes.
    template <typename Done>
    IoStatus ReadUntil(Done done, Clock::time_point deadline) {
        while (!done()) {
            if (const IoStatus status = ReceiveTelnet(deadline); status != IoStatus::Ok) return status;
        }
        return IoStatus::Ok;
    }

    telnet::Client& Client() { return client_; }
    void DropData() { data_.clear(); }

private:
    // One receive from the socket through the decoder into data_; the
    // decoder's replies go out at once.
    IoStatus ReceiveTelnet(Clock::time_point deadline) {
        const IoResult r = socket_->Receive(raw_, deadline);
        if (r.status != IoStatus::Ok) return r.status;
        client_.Feed(std::span<const std::uint8_t>(raw_.data(), r.bytes), data_);
        if (markPending_) NoteTimingMarkReply();
        if (const std::vector<std::uint8_t> replies = client_.TakeReplies(); !replies.empty()) {
            const IoResult sent = socket_->Send(replies, std::max(deadline, Clock::now() + kReplyTime));
            if (sent.status != IoStatus::Ok) return sent.status;
        }
        return IoStatus::Ok;
    }

    // Only a server that answered a timing mark at open is asked later: one
    // that ignores them is not taken for hung.
    bool ChecksPeer() const { return telnet_ && client_.TimingMarks() > 0; }

    IoStatus SendTimingMark(Clock::time_point deadline) {
        const IoStatus sent = socket_->Send(client_.TimingMark(), deadline).status;
        if (sent == IoStatus::Ok) {
            markPending_ = true;
            markWanted_ = client_.TimingMarks() + 1;
            markAsked_ = Clock::now();
        }
        return sent;
    }

    void NoteTimingMarkReply() {
        if (client_.TimingMarks() < markWanted_) return;
        markPending_ = false;
        markRoundTrip_ = std::chrono::duration_cast<Micros>(Clock::now() - markAsked_);
    }

    std::unique_ptr<TcpSocket> socket_;
    const bool telnet_;
    // The timing mark out since AskPeer() or CheckPeer(), and the round trip
    // of the last one answered.
    bool markPending_ = false;
    std::uint64_t markWanted_ = 0;
    Clock::time_point markAsked_{};
    Micros markRoundTrip_{0};
    telnet::Client client_;
    std::array<std::uint8_t, 1024> raw_{};
    std::vector<std::uint8_t> data_;  // decoded data not yet read
    std::vector<std::uint8_t> escaped_;
};

OpenResult Fail(OpenStatus status, std::string detail) {
    OpenResult r;
    r.status = status;
    r.detail = std::move(detail);
    return r;
}

std::string Millis(Micros t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(t.count()) / 1000.0);
    return text;
}

// What a failed read during the negotiation means.
std::string NegotiationFailure(IoStatus status, const std::string& waitingFor, int timeoutMs) {
    if (status == IoStatus::Timeout) return "no " + waitingFor + " within " + std::to_string(timeoutMs) + " ms";
    if (status == IoStatus::Gone) return "the server closed the connection before " + waitingFor;
    return "the connection failed before " + waitingFor;
}

// RFC 2217, first step: our opening, and the server's word on the COM-port
// option. Empty on success, else why not.
std::string AgreeOnComPortOption(NetworkLine& line, int timeoutMs, Clock::time_point deadline) {
    telnet::Client& client = line.Client();
    if (line.SendRaw(client.Opening(), deadline) != IoStatus::Ok) return "cannot send the Telnet negotiation";
    const IoStatus status = line.ReadUntil([&] { return client.ComPortAgreed().has_value(); }, deadline);
    if (status != IoStatus::Ok) return NegotiationFailure(status, "Telnet negotiation from the server", timeoutMs);
    if (!*client.ComPortAgreed()) {
        return "the server refuses the COM port option of RFC 2217 (a raw TCP port is tcp://)";
    }
    return {};
}

// The requests of the line's settings, in the order they go out: modem
// control first (no flow control, DTR and RTS on), then `baud`, 8 data bits,
// no parity, one stop bit, and a purge of the server's buffers.
std::vector<std::uint8_t> LineSettingsRequests(int baud) {
    using telnet::ComCommand;
    const std::uint8_t noFlowControl[] = {telnet::kControlNoFlowControl};
    const std::uint8_t dtrOn[] = {telnet::kControlDtrOn};
    const std::uint8_t rtsOn[] = {telnet::kControlRtsOn};
    const std::uint8_t dataBits[] = {8};
    const std::uint8_t parity[] = {telnet::kParityNone};
    const std::uint8_t stopBits[] = {telnet::kStopBitsOne};
    const std::uint8_t purge[] = {telnet::kPurgeBoth};
    std::vector<std::uint8_t> settings;
    for (const auto& request :
         {telnet::ComPortRequest(ComCommand::SetControl, noFlowControl),
          telnet::ComPortRequest(ComCommand::SetControl, dtrOn), telnet::ComPortRequest(ComCommand::SetControl, rtsOn),
          telnet::SetBaudRateRequest(static_cast<std::uint32_t>(baud)),
          telnet::ComPortRequest(ComCommand::SetDataSize, dataBits),
          telnet::ComPortRequest(ComCommand::SetParity, parity),
          telnet::ComPortRequest(ComCommand::SetStopSize, stopBits),
          telnet::ComPortRequest(ComCommand::PurgeData, purge)}) {
        settings.insert(settings.end(), request.begin(), request.end());
    }
    return settings;
}

// Whether the server's answers are the settings asked for. Empty when they
// are, else which one it refuses.
std::string CheckLineSettings(const telnet::Client& client, int baud) {
    using telnet::ComCommand;
    if (const std::uint32_t rate = *client.Answer(ComCommand::SetBaudRate); rate != static_cast<std::uint32_t>(baud)) {
        return "the server runs the line at " + std::to_string(rate) + " baud, not " + std::to_string(baud);
    }
    if (*client.Answer(ComCommand::SetDataSize) != 8) return "the server refuses 8 data bits";
    if (*client.Answer(ComCommand::SetParity) != telnet::kParityNone) return "the server refuses no parity";
    if (*client.Answer(ComCommand::SetStopSize) != telnet::kStopBitsOne) return "the server refuses one stop bit";
    if (!client.BinaryBothWays()) return "the server refuses binary transmission";
    return {};
}

// RFC 2217, second step: the line's settings, each checked against the
// server's answer. `answerTime` gets the time from sending them to the first
// answer, the round trip should the timing marks go unanswered. Empty on
// success, else why not.
std::string ApplyLineSettings(NetworkLine& line, int baud, int timeoutMs, Clock::time_point deadline,
                              Micros* answerTime) {
    using telnet::ComCommand;
    telnet::Client& client = line.Client();
    client.ForgetAnswers();
    const Clock::time_point sent = Clock::now();
    if (line.SendRaw(LineSettingsRequests(baud), deadline) != IoStatus::Ok) return "cannot send the line settings";

    const std::array<ComCommand, 5> answered{ComCommand::SetControl, ComCommand::SetBaudRate, ComCommand::SetDataSize,
                                             ComCommand::SetParity, ComCommand::PurgeData};
    // Any answer, modem control's too, stops the answer time; modem control
    // is not waited for: a server in front of a line without DTR (a
    // pseudo-terminal) leaves it unanswered.
    Clock::time_point firstAnswer{};
    const IoStatus status = line.ReadUntil(
        [&] {
            if (firstAnswer == Clock::time_point{}) {
                for (ComCommand c : answered)
                    if (client.Answer(c)) firstAnswer = Clock::now();
            }
            return client.Answer(ComCommand::SetBaudRate) && client.Answer(ComCommand::SetDataSize) &&
                   client.Answer(ComCommand::SetParity) && client.Answer(ComCommand::SetStopSize);
        },
        deadline);
    if (status != IoStatus::Ok) {
        const char* missing = !client.Answer(ComCommand::SetBaudRate)   ? "answer to the baud rate"
                              : !client.Answer(ComCommand::SetDataSize) ? "answer to the data bits"
                              : !client.Answer(ComCommand::SetParity)   ? "answer to the parity"
                                                                        : "answer to the stop bits";
        return NegotiationFailure(status, missing, timeoutMs);
    }
    if (std::string refused = CheckLineSettings(client, baud); !refused.empty()) return refused;
    *answerTime = std::chrono::duration_cast<Micros>(firstAnswer - sent);
    return {};
}

// RFC 2217, last step: the round trip, the median of a few timing marks,
// which the server's Telnet layer answers at once (the settings' answers
// include the time the server took to set the line). A server that answers
// none leaves `answerTime` as the round trip. Empty on success, else why not.
std::string MeasureRoundTrip(NetworkLine& line, int timeoutMs, Clock::time_point deadline, Micros answerTime,
                             Micros* roundTrip) {
    telnet::Client& client = line.Client();
    std::vector<Micros> samples;
    for (int i = 0; i < kRoundTripSamples; ++i) {
        const std::uint64_t before = client.TimingMarks();
        const Clock::time_point asked = Clock::now();
        if (line.SendRaw(client.TimingMark(), deadline) != IoStatus::Ok) break;
        const Clock::time_point limit = std::min(deadline, asked + kTimingMarkWait);
        const IoStatus status = line.ReadUntil([&] { return client.TimingMarks() > before; }, limit);
        if (status == IoStatus::Timeout) break;
        if (status != IoStatus::Ok) return NegotiationFailure(status, "the round trip was measured", timeoutMs);
        samples.push_back(std::chrono::duration_cast<Micros>(Clock::now() - asked));
    }
    if (samples.empty()) {
        *roundTrip = answerTime;
    } else {
        std::sort(samples.begin(), samples.end());
        *roundTrip = samples[samples.size() / 2];
    }
    return {};
}

// RFC 2217 on an open connection: the options, the line's settings, then the
// round trip. Empty on success, else why not.
std::string NegotiateComPort(NetworkLine& line, int baud, int timeoutMs, Clock::time_point deadline,
                             Micros* roundTrip) {
    if (std::string failure = AgreeOnComPortOption(line, timeoutMs, deadline); !failure.empty()) return failure;
    Micros answerTime{};
    if (std::string failure = ApplyLineSettings(line, baud, timeoutMs, deadline, &answerTime); !failure.empty())
        return failure;
    return MeasureRoundTrip(line, timeoutMs, deadline, answerTime, roundTrip);
}

}  // namespace

OpenResult OpenNetworkLine(const bus::PortUrl& url, int baud) {
    if (!bus::IsBaudRate(baud)) return Fail(OpenStatus::BadBaud, "unsupported baud rate");
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(url.timeoutMs);
    SocketOpen connected = ConnectTcp(url.host, url.port, deadline);
    if (connected.status != OpenStatus::Ok) return Fail(connected.status, connected.detail);

    const bool telnet = url.kind == bus::NetworkKind::Rfc2217;
    auto line = std::make_unique<NetworkLine>(std::move(connected.socket), telnet);
    Micros measured = connected.handshake;
    if (telnet) {
        if (std::string failure = NegotiateComPort(*line, baud, url.timeoutMs, deadline, &measured); !failure.empty()) {
            return Fail(OpenStatus::Failed, failure);
        }
        line->DropData();
    }

    OpenResult r;
    r.status = OpenStatus::Ok;
    r.roundTrip = url.latencyMs ? Micros{std::chrono::milliseconds(*url.latencyMs)} : measured;
    r.detail = "round trip " + Millis(r.roundTrip) + (url.latencyMs ? " (given)" : " (measured)");
    r.line = std::move(line);
    return r;
}

}  // namespace tarkel::devlib
