#include "net_line.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "bus_facts.h"
#include "net_socket.h"
#include "net_tls.h"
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

// The most bytes a line holds that nobody has read yet (an RFC 2217 line's
// decoded data during the open, the noise a raw line hears at open), and the
// burst a server may send beyond what a serial line carries before it counts
// as flooding: far above any answer (a few hundred bytes) and above what a
// device server buffers for its line.
constexpr std::size_t kMaxPending = std::size_t{64} * 1024;
// Bytes a second of the bus at its fastest rate (ten bits a byte): no serial
// line behind a device server brings more.
constexpr std::uint64_t kFastestLineBytesPerSecond =
    static_cast<std::uint64_t>(*std::max_element(bus::kBaudRates.begin(), bus::kBaudRates.end())) / 10;
// Longest time DiscardInput drains what the server sent: a server that keeps
// sending is not drained for ever; the call goes on and meets the rest.
constexpr Micros kDiscardTime{10'000};
// tcp://: how long the open listens for a Telnet server's negotiation on top
// of two round trips of the connect (the time a server takes to send it once
// it has accepted the connection).
constexpr Micros kTelnetGreetingWait{30'000};
// tcp+tls:// to a server that asked for our certificate: how long more the
// open listens for its verdict. A TLS 1.3 server checks the certificate after
// the handshake has ended on our side, and one that refuses it may just
// close the connection (ser2net does); the open should say so, not the
// first call find the port gone.
constexpr Micros kClientCertVerdictWait{300'000};
// A plain open the server closed without a word: how long, beyond four
// round trips of the connect, it waits for a TLS server's answer to a TLS
// greeting on a connection of its own (a server answers that at once).
constexpr Micros kTlsProbeWait{500'000};

// Tells a flood: more than kMaxPending bytes beyond what a serial line at the
// bus's fastest rate carries in the time since Restart. It reads the clock
// only once the count passes kMaxPending, so counting costs a sum per receive.
class FloodGauge {
public:
    void Restart(Clock::time_point now) {
        since_ = now;
        bytes_ = 0;
    }
    // Counts `bytes` more; true when that makes a flood.
    bool Add(std::size_t bytes) {
        bytes_ += bytes;
        if (bytes_ <= kMaxPending) return false;
        return bytes_ - kMaxPending >
               static_cast<std::uint64_t>(Elapsed().count()) * kFastestLineBytesPerSecond / 1'000'000;
    }
    std::uint64_t Bytes() const { return bytes_; }
    Micros Elapsed() const { return std::max(Micros{0}, std::chrono::duration_cast<Micros>(Clock::now() - since_)); }

private:
    Clock::time_point since_{};
    std::uint64_t bytes_ = 0;
};

std::string Millis(Micros t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(t.count()) / 1000.0);
    return text;
}

// The first bytes of a Telnet server: IAC, then a negotiation (WILL, WONT,
// DO, DONT or the start of a subnegotiation).
bool StartsWithTelnet(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 2 && bytes[0] == telnet::kIac && (bytes[1] == telnet::kSb || bytes[1] >= telnet::kWill);
}

class NetworkLine final : public SerialLine {
public:
    NetworkLine(std::unique_ptr<TcpSocket> socket, bool telnet) : socket_(std::move(socket)), telnet_(telnet) {
        gauge_.Restart(Clock::now());
    }

    IoResult Write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override {
        if (!telnet_) return socket_->Send(bytes, deadline);
        escaped_.clear();
        telnet::AppendEscaped(bytes, escaped_);
        const IoResult sent = socket_->Send(escaped_, deadline);
        // The caller counts its own bytes, not the escapes.
        return {sent.status, sent.status == IoStatus::Ok ? bytes.size() : 0};
    }

    // What the line holds first, then what the socket brings. The bytes a
    // server sends are counted from the last DiscardInput (the start of a
    // call) or the last read that timed out: a flood (FloodGauge) fails the
    // read, so the caller's call ends at once with the port gone, holding
    // little of it, instead of reading as long as bytes come.
    IoResult Read(std::span<std::uint8_t> buffer, Clock::time_point deadline) override {
        for (;;) {
            if (!data_.empty()) {
                const std::size_t n = std::min(buffer.size(), data_.size());
                std::copy_n(data_.begin(), n, buffer.begin());
                data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(n));
                return {IoStatus::Ok, n};
            }
            if (flooded_) return {IoStatus::Failed, 0};
            if (!telnet_) {
                const IoResult r = socket_->Receive(buffer, deadline);
                if (r.status == IoStatus::Ok && Floods(r.bytes)) return {IoStatus::Failed, 0};
                return Counted(r);
            }
            const IoResult r = ReceiveTelnet(deadline);
            if (r.status != IoStatus::Ok) return Counted(r);
            if (Floods(r.bytes)) return {IoStatus::Failed, 0};
            // Telnet commands carry no data and do not hold the deadline off.
            if (data_.empty() && Clock::now() >= deadline) return Counted({IoStatus::Timeout, 0});
        }
    }

    void DiscardInput() override {
        data_.clear();
        const Clock::time_point start = Clock::now();
        gauge_.Restart(start);
        // What the server already sent: gone through the Telnet decoder (its
        // commands count) and dropped, for at most kDiscardTime. A closed
        // connection is left for the next read to report.
        for (Clock::time_point now = start; now - start < kDiscardTime; now = Clock::now()) {
            const IoStatus status = telnet_ ? ReceiveTelnet(start).status : socket_->Receive(raw_, start).status;
            data_.clear();
            if (status != IoStatus::Ok) break;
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

    // ---- the open ----

    IoStatus SendRaw(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
        return socket_->Send(bytes, deadline).status;
    }

    // Reads until `done()` holds or the deadline passes; the clock is read on
    // every pass, so a server that keeps sending (data, or commands that
    // settle nothing) cannot hold the open past its bound, and one that
    // floods fails it at once.
    template <typename Done>
    IoStatus ReadUntil(Done done, Clock::time_point deadline) {
        while (!done()) {
            if (Clock::now() >= deadline) return IoStatus::Timeout;
            const IoResult r = ReceiveTelnet(deadline);
            if (r.status != IoStatus::Ok) return r.status;
            if (Floods(r.bytes)) return IoStatus::Failed;
        }
        return IoStatus::Ok;
    }

    // tcp://: listens until `until` to what the server says unasked. Sets
    // `telnetServer` and returns at once when its first bytes are a Telnet
    // negotiation; other bytes are kept as noise that the first call
    // discards, and listening goes on to the end, so that a flood fails the
    // open. A connection the server ends meanwhile is left for the first
    // call to find gone, as any later end is: ser2net drops a connection to
    // a line that its other accepter is still releasing, and a caller that
    // reconnects after a port gone expects just that.
    IoStatus ListenUnasked(Clock::time_point until, bool* telnetServer) {
        *telnetServer = false;
        for (bool decided = false;;) {
            const IoResult r = socket_->Receive(raw_, until);
            if (r.status == IoStatus::Timeout || r.status == IoStatus::Gone) return IoStatus::Ok;
            if (r.status != IoStatus::Ok) return r.status;
            NoteFirstBytes(r.bytes);
            if (Floods(r.bytes)) return IoStatus::Failed;
            Keep(std::span<const std::uint8_t>(raw_.data(), r.bytes));
            if (!decided && (data_.size() >= 2 || data_.front() != telnet::kIac)) {
                decided = true;
                *telnetServer = StartsWithTelnet(data_);
                if (*telnetServer) return IoStatus::Ok;
            }
            if (Clock::now() >= until) return IoStatus::Ok;
        }
    }

    telnet::Client& Client() { return client_; }
    void DropData() { data_.clear(); }
    // Bytes the server sent since the line was made (during the open).
    std::uint64_t BytesHeard() const { return gauge_.Bytes(); }
    // The flood that failed a read, as a sentence; empty when none did.
    const std::string& Flood() const { return flood_; }
    int SocketError() const { return socket_->LastError(); }
    TcpSocket::Refusal TlsRefusal() const { return socket_->TlsRefusal(); }
    bool CertificateAsked() const { return socket_->CertificateAsked(); }
    // The first bytes the server sent, as they came (before any decoding).
    std::span<const std::uint8_t> FirstBytes() const { return {first_.data(), firstCount_}; }

private:
    // One receive from the socket through the decoder into data_; the
    // decoder's replies go out at once. The result counts the bytes received.
    IoResult ReceiveTelnet(Clock::time_point deadline) {
        const IoResult r = socket_->Receive(raw_, deadline);
        if (r.status != IoStatus::Ok) return r;
        NoteFirstBytes(r.bytes);
        client_.Feed(std::span<const std::uint8_t>(raw_.data(), r.bytes), data_);
        TrimData();
        if (markPending_) NoteTimingMarkReply();
        if (const std::vector<std::uint8_t> replies = client_.TakeReplies(); !replies.empty()) {
            const IoResult sent = socket_->Send(replies, std::max(deadline, Clock::now() + kReplyTime));
            if (sent.status != IoStatus::Ok) return {sent.status, 0};
        }
        return r;
    }

    void NoteFirstBytes(std::size_t received) {
        const std::size_t n = std::min(received, first_.size() - firstCount_);
        std::copy_n(raw_.begin(), n, first_.begin() + static_cast<std::ptrdiff_t>(firstCount_));
        firstCount_ += n;
    }

    void Keep(std::span<const std::uint8_t> bytes) {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        TrimData();
    }

    // data_ holds at most kMaxPending bytes; the oldest go.
    void TrimData() {
        if (data_.size() > kMaxPending)
            data_.erase(data_.begin(), data_.end() - static_cast<std::ptrdiff_t>(kMaxPending));
    }

    // Counts received bytes; true (and the line flooded for good) when they
    // make a flood.
    bool Floods(std::size_t bytes) {
        if (flooded_ || !gauge_.Add(bytes)) return flooded_;
        flooded_ = true;
        flood_ = "the server sends without end: " + std::to_string(gauge_.Bytes() / 1024) + " KiB in " +
                 Millis(gauge_.Elapsed()) + ", more than a serial line carries (a flood)";
        data_.clear();
        return true;
    }

    // A read that timed out found the line quiet: the count starts again.
    IoResult Counted(IoResult r) {
        if (r.status == IoStatus::Timeout) gauge_.Restart(Clock::now());
        return r;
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
    std::array<std::uint8_t, 8> first_{};
    std::size_t firstCount_ = 0;
    std::vector<std::uint8_t> data_;  // bytes not yet read: decoded (RFC 2217), or noise heard at open (raw)
    std::vector<std::uint8_t> escaped_;
    FloodGauge gauge_;
    bool flooded_ = false;
    std::string flood_;
};

// Why an open failed: its status and a sentence for the trace log.
struct Failure {
    OpenStatus status = OpenStatus::Ok;
    std::string detail;
    explicit operator bool() const { return status != OpenStatus::Ok; }
};

OpenResult Fail(Failure failure, int osError = 0) {
    OpenResult r;
    r.status = failure.status;
    r.detail = std::move(failure.detail);
    r.osError = osError;
    return r;
}

// What a failed read or write during the negotiation means.
Failure NegotiationFailure(const NetworkLine& line, IoStatus status, const std::string& waitingFor, int timeoutMs) {
    if (!line.Flood().empty()) return {OpenStatus::NetworkFailed, line.Flood()};
    if (status == IoStatus::Timeout)
        return {OpenStatus::TimedOut, "no " + waitingFor + " within " + std::to_string(timeoutMs) + " ms"};
    if (status == IoStatus::Gone)
        return {OpenStatus::NetworkFailed, "the server closed the connection before " + waitingFor};
    return {OpenStatus::NetworkFailed, "the connection failed before " + waitingFor};
}

// What a failed send during the negotiation means.
Failure SendFailure(IoStatus status, const std::string& what, int timeoutMs) {
    if (status == IoStatus::Timeout) {
        return {OpenStatus::TimedOut,
                "the server takes no data: cannot send " + what + " within " + std::to_string(timeoutMs) + " ms"};
    }
    if (status == IoStatus::Gone) return {OpenStatus::NetworkFailed, "the server closed the connection before " + what};
    return {OpenStatus::NetworkFailed, "cannot send " + what};
}

// RFC 2217, first step: our opening, and the server's word on the COM-port
// option. A server that sent bytes, none of them a Telnet command, speaks no
// Telnet (a raw port); one that sent nothing may just be slow.
Failure AgreeOnComPortOption(NetworkLine& line, int timeoutMs, Clock::time_point deadline) {
    telnet::Client& client = line.Client();
    if (const IoStatus sent = line.SendRaw(client.Opening(), deadline); sent != IoStatus::Ok)
        return SendFailure(sent, "the Telnet negotiation", timeoutMs);
    const IoStatus status = line.ReadUntil([&] { return client.ComPortAgreed().has_value(); }, deadline);
    if (status == IoStatus::Timeout && line.BytesHeard() > 0 && !client.HeardCommand()) {
        return {OpenStatus::NotRfc2217, "the server sends data but no Telnet negotiation within " +
                                            std::to_string(timeoutMs) + " ms (a raw TCP port is tcp://)"};
    }
    if (status != IoStatus::Ok)
        return NegotiationFailure(line, status, "Telnet negotiation from the server", timeoutMs);
    if (!*client.ComPortAgreed()) {
        return {OpenStatus::NotRfc2217,
                "the server refuses the COM port option of RFC 2217 (a raw TCP port is tcp://)"};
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

// Whether the server's answers are the settings asked for: empty when they
// are, else which one it refuses.
Failure CheckLineSettings(const telnet::Client& client, int baud) {
    using telnet::ComCommand;
    const auto refused = [](std::string what) { return Failure{OpenStatus::SettingsRefused, std::move(what)}; };
    if (const std::uint32_t rate = *client.Answer(ComCommand::SetBaudRate); rate != static_cast<std::uint32_t>(baud)) {
        return refused("the server runs the line at " + std::to_string(rate) + " baud, not " + std::to_string(baud));
    }
    if (*client.Answer(ComCommand::SetDataSize) != 8) return refused("the server refuses 8 data bits");
    if (*client.Answer(ComCommand::SetParity) != telnet::kParityNone) return refused("the server refuses no parity");
    if (*client.Answer(ComCommand::SetStopSize) != telnet::kStopBitsOne)
        return refused("the server refuses one stop bit");
    if (!client.BinaryBothWays()) return {OpenStatus::NotRfc2217, "the server refuses binary transmission"};
    return {};
}

// RFC 2217, second step: the line's settings, each checked against the
// server's answer. `answerTime` gets the time from sending them to the first
// answer, the round trip should the timing marks go unanswered.
Failure ApplyLineSettings(NetworkLine& line, int baud, int timeoutMs, Clock::time_point deadline, Micros* answerTime) {
    using telnet::ComCommand;
    telnet::Client& client = line.Client();
    client.ForgetAnswers();
    const Clock::time_point sent = Clock::now();
    if (const IoStatus sentStatus = line.SendRaw(LineSettingsRequests(baud), deadline); sentStatus != IoStatus::Ok)
        return SendFailure(sentStatus, "the line settings", timeoutMs);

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
        return NegotiationFailure(line, status, missing, timeoutMs);
    }
    if (Failure refused = CheckLineSettings(client, baud)) return refused;
    *answerTime = std::chrono::duration_cast<Micros>(firstAnswer - sent);
    return {};
}

// RFC 2217, last step: the round trip, the median of a few timing marks,
// which the server's Telnet layer answers at once (the settings' answers
// include the time the server took to set the line). A server that answers
// none leaves `answerTime` as the round trip.
Failure MeasureRoundTrip(NetworkLine& line, int timeoutMs, Clock::time_point deadline, Micros answerTime,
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
        if (status != IoStatus::Ok) return NegotiationFailure(line, status, "the round trip was measured", timeoutMs);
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
// round trip.
Failure NegotiateComPort(NetworkLine& line, int baud, int timeoutMs, Clock::time_point deadline, Micros* roundTrip) {
    if (Failure failure = AgreeOnComPortOption(line, timeoutMs, deadline)) return failure;
    Micros answerTime{};
    if (Failure failure = ApplyLineSettings(line, baud, timeoutMs, deadline, &answerTime)) return failure;
    return MeasureRoundTrip(line, timeoutMs, deadline, answerTime, roundTrip);
}

// tcp://, after the connect: a server whose first bytes are a Telnet
// negotiation is an RFC 2217 port, and raw bytes sent to it would be taken
// for Telnet commands. Telnet servers negotiate as soon as they accept, so
// the open listens for two round trips of the connect (or the stated one,
// when larger) and kTelnetGreetingWait more, within its bound; a raw server
// usually says nothing unasked, so that is what a tcp:// open costs.
Failure CheckNotTelnet(NetworkLine& line, const bus::PortUrl& url, Micros roundTrip, Clock::time_point deadline) {
    const Micros verdict = line.CertificateAsked() ? kClientCertVerdictWait : Micros{0};
    const Clock::time_point until = std::min(deadline, Clock::now() + 2 * roundTrip + kTelnetGreetingWait + verdict);
    bool telnetServer = false;
    const IoStatus status = line.ListenUnasked(until, &telnetServer);
    if (status != IoStatus::Ok) return NegotiationFailure(line, status, "the line could be used", url.timeoutMs);
    if (TcpSocket::Refusal refusal = line.TlsRefusal(); refusal.status != OpenStatus::Ok)
        return {refusal.status, std::move(refusal.detail)};
    if (telnetServer) {
        bus::PortUrl asRfc2217 = url;
        asRfc2217.kind = bus::NetworkKind::Rfc2217;
        return {OpenStatus::TelnetServer,
                "the server opens with Telnet negotiation: it is an RFC 2217 port, " + bus::PortUrlText(asRfc2217)};
    }
    return {};
}

// A failure of the negotiation that TLS explains better: a TLS server's
// records behind a plain URL, or the server's alert (a client certificate
// refused) that a TLS 1.3 server sends only after the handshake.
// A plain open that the server closed before it said a word asks on a new
// connection whether it speaks TLS (a TLS server closes on bytes that are no
// TLS record), for a few round trips of the connect (kTlsProbeWait more) and
// within the open's bound: a server that closes at once and then takes no
// connection does not hold the open to its bound.
Failure BehindTheFailure(const NetworkLine& line, const bus::PortUrl& url, Micros roundTrip, Clock::time_point deadline,
                         Failure failure) {
    const auto speaksTls = [&] {
        return SpeaksTls(url, std::min(deadline, Clock::now() + 4 * roundTrip + kTlsProbeWait));
    };
    if (!url.tls && (LooksLikeTlsRecord(line.FirstBytes()) ||
                     (line.FirstBytes().empty() && failure.status == OpenStatus::NetworkFailed &&
                      line.Flood().empty() && speaksTls()))) {
        bus::PortUrl withTls = url;
        withTls.tls = true;
        return {OpenStatus::TlsServer, "the server speaks TLS: it is " + bus::PortUrlText(withTls)};
    }
    if (TcpSocket::Refusal refusal = line.TlsRefusal(); refusal.status != OpenStatus::Ok)
        return {refusal.status, std::move(refusal.detail)};
    return failure;
}

}  // namespace

OpenResult OpenNetworkLine(const bus::PortUrl& url, int baud) {
    if (!bus::IsBaudRate(baud)) return Fail({OpenStatus::BadBaud, "unsupported baud rate"});
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(url.timeoutMs);
    if (url.tls && !TlsAvailable()) {
        TlsOpen refused = StartTls(nullptr, url, deadline);
        return Fail({refused.status, std::move(refused.detail)});
    }
    SocketOpen connected = ConnectTcp(url.host, url.port, deadline);
    if (connected.status != OpenStatus::Ok) return Fail({connected.status, connected.detail}, connected.osError);
    if (url.tls) {
        TlsOpen secured = StartTls(std::move(connected.socket), url, deadline);
        if (secured.status != OpenStatus::Ok) return Fail({secured.status, std::move(secured.detail)});
        connected.socket = std::move(secured.socket);
    }

    const bool telnet = url.kind == bus::NetworkKind::Rfc2217;
    auto line = std::make_unique<NetworkLine>(std::move(connected.socket), telnet);
    const Micros given = url.latencyMs ? Micros{std::chrono::milliseconds(*url.latencyMs)} : Micros{0};
    Micros measured = connected.handshake;
    Failure failure = telnet ? NegotiateComPort(*line, baud, url.timeoutMs, deadline, &measured)
                             : CheckNotTelnet(*line, url, std::max(given, measured), deadline);
    if (failure) {
        return Fail(BehindTheFailure(*line, url, connected.handshake, deadline, std::move(failure)),
                    line->SocketError());
    }
    if (telnet) line->DropData();

    OpenResult r;
    r.status = OpenStatus::Ok;
    r.roundTrip = url.latencyMs ? given : measured;
    r.detail = "round trip " + Millis(r.roundTrip) + (url.latencyMs ? " (given)" : " (measured)");
    r.line = std::move(line);
    return r;
}

}  // namespace tarkel::devlib
