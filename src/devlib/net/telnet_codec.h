// The Telnet side of an RFC 2217 port, as plain code without sockets: option
// negotiation, the COM-port option's commands and answers, and the escaping
// of 0xFF in data. The network line feeds it what the server sends and
// writes what it hands back; tests and the fuzz target drive it directly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarkel::devlib::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kTimingMark = 6;
inline constexpr std::uint8_t kComPort = 44;

// Commands of the COM-port option, as the client sends them; the server
// answers with the same number plus kServerOffset.
enum class ComCommand : std::uint8_t {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyLineState = 6,
    NotifyModemState = 7,
    FlowControlSuspend = 8,
    FlowControlResume = 9,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    PurgeData = 12,
};
inline constexpr std::uint8_t kServerOffset = 100;
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kStopBitsOne = 1;
inline constexpr std::uint8_t kControlNoFlowControl = 1;
inline constexpr std::uint8_t kControlDtrOn = 8;
inline constexpr std::uint8_t kControlRtsOn = 11;
inline constexpr std::uint8_t kPurgeBoth = 3;

// `data` with every 0xFF doubled, appended to `out`.
void AppendEscaped(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

// IAC SB COM-PORT-OPTION <command> <value, escaped> IAC SE.
std::vector<std::uint8_t> ComPortRequest(ComCommand command, std::span<const std::uint8_t> value);
std::vector<std::uint8_t> SetBaudRateRequest(std::uint32_t baud);

// A Telnet client that wants to send binary data with the COM-port option.
class Client {
public:
    // What the client says first: WILL COM-PORT-OPTION, binary transmission
    // both ways (WILL and DO BINARY), suppress-go-ahead both ways.
    std::vector<std::uint8_t> Opening();

    // Takes bytes from the server: data bytes go to `data`, negotiation
    // replies that are due are kept for TakeReplies().
    void Feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data);
    // Replies due to the server's requests, to be sent before anything else.
    std::vector<std::uint8_t> TakeReplies();

    // DO TIMING-MARK (RFC 860): the server answers it at once with WILL or
    // WONT, which makes it a clean probe of the round trip.
    std::vector<std::uint8_t> TimingMark() const { return {kIac, kDo, kTimingMark}; }
    // Answers to TimingMark() so far.
    std::uint64_t TimingMarks() const { return timingMarks_; }

    // The server's answer to the COM-port option: nullopt while undecided.
    std::optional<bool> ComPortAgreed() const;
    // Binary transmission agreed both ways.
    bool BinaryBothWays() const;
    // The value of the latest server answer to `command` (the rate for
    // SetBaudRate); nullopt while none came.
    std::optional<std::uint32_t> Answer(ComCommand command) const;
    void ForgetAnswers();

    // Notifications of line and modem state the server sent (counted, not
    // acted on).
    std::uint64_t Notifications() const { return notifications_; }
    // Whether the server sent any Telnet command (not an escaped 0xFF): a
    // server that sends bytes without one speaks no Telnet at all.
    bool HeardCommand() const { return heardCommand_; }

private:
    enum class State { Data, Iac, Verb, Sub, SubIac };
    // One option on one side, after the Q method of RFC 1143 without its queue.
    struct Side {
        bool enabled = false;
        bool asked = false;
        bool refused = false;
    };
    static constexpr std::size_t kMaxSub = 64;

    void Verb(std::uint8_t verb, std::uint8_t option);
    void Subnegotiation();
    static bool WeWill(std::uint8_t option);
    static bool WeWantThem(std::uint8_t option);

    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::vector<std::uint8_t> sub_;
    bool subTooLong_ = false;
    std::array<Side, 256> local_{};   // options we do
    std::array<Side, 256> remote_{};  // options the server does
    std::vector<std::uint8_t> replies_;
    std::array<std::optional<std::uint32_t>, 13> answers_{};
    std::uint64_t notifications_ = 0;
    std::uint64_t timingMarks_ = 0;
    bool heardCommand_ = false;
};

}  // namespace tarkel::devlib::telnet
