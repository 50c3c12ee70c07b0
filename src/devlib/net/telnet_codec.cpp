/*
 * Splits the server's byte stream into data and Telnet commands, tracks what each side has agreed
 * to, and builds the requests a client sends. Feed keeps its parser state between calls, so a
 * command may arrive split over several reads. A finished verb goes to Verb, which updates the
 * option's state and queues a reply when one is due; a finished subnegotiation goes to
 * Subnegotiation, which stores the answer. The code sends nothing itself: the caller writes out
 * what Opening, TakeReplies and the request builders return.
 */
#include "telnet_codec.h"

namespace tarkel::devlib::telnet {
namespace {

void Append(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) out.push_back(byte);
}

}  // namespace

// `data` must not view `out` itself, since push_back may move its storage.
void AppendEscaped(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
    for (std::uint8_t b : data) {
        out.push_back(b);
        if (b == kIac) out.push_back(kIac);
    }
}

std::vector<std::uint8_t> ComPortRequest(ComCommand command, std::span<const std::uint8_t> value) {
    std::vector<std::uint8_t> out{kIac, kSb, kComPort, static_cast<std::uint8_t>(command)};
    // Only the value can hold 255: the framing bytes must stay single to be read as commands.
    AppendEscaped(value, out);
    Append(out, {kIac, kSe});
    return out;
}

std::vector<std::uint8_t> SetBaudRateRequest(std::uint32_t baud) {
    // The rate goes high byte first: 115200 is 0x0001C200, so the bytes are 00 01 C2 00.
    const std::uint8_t value[] = {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                                  static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
    return ComPortRequest(ComCommand::SetBaudRate, value);
}

bool Client::WeWill(std::uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

// The COM-port option is missing here because only our side performs it; a server's WILL for it
// gets DONT.
bool Client::WeWantThem(std::uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

std::vector<std::uint8_t> Client::Opening() {
    std::vector<std::uint8_t> out;
    for (std::uint8_t option : {kComPort, kBinary, kSuppressGoAhead}) {
        if (!local_[option].enabled && !local_[option].asked) {
            // Marking the option as asked lets Verb take the server's DO as the answer, not as a
            // new request.
            local_[option].asked = true;
            Append(out, {kIac, kWill, option});
        }
    }
    for (std::uint8_t option : {kBinary, kSuppressGoAhead}) {
        if (!remote_[option].enabled && !remote_[option].asked) {
            remote_[option].asked = true;
            Append(out, {kIac, kDo, option});
        }
    }
    return out;
}

void Client::Feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data) {
    for (std::uint8_t b : bytes) {
        switch (state_) {
            case State::Data:
                if (b == kIac) {
                    state_ = State::Iac;
                } else {
                    data.push_back(b);
                }
                break;
            case State::Iac:
                if (b == kIac) {
                    data.push_back(b);
                    state_ = State::Data;
                    break;
                }
                heardCommand_ = true;
                if (b == kSb) {
                    sub_.clear();
                    subTooLong_ = false;
                    state_ = State::Sub;
                } else if (b >= kWill && b <= kDont) {
                    verb_ = b;
                    state_ = State::Verb;
                } else {
                    state_ = State::Data;  // NOP, GA, data mark and the like carry nothing for us
                }
                break;
            case State::Verb:
                Verb(verb_, b);
                state_ = State::Data;
                break;
            case State::Sub:
                if (b == kIac) {
                    state_ = State::SubIac;
                } else if (sub_.size() < kMaxSub) {
                    sub_.push_back(b);
                } else {
                    // The excess is dropped but parsing goes on to the closing IAC, so the tail
                    // never leaks into the data; the whole subnegotiation is then ignored.
                    subTooLong_ = true;
                }
                break;
            case State::SubIac:
                if (b == kIac) {
                    if (sub_.size() < kMaxSub) {
                        sub_.push_back(b);
                    } else {
                        subTooLong_ = true;
                    }
                    state_ = State::Sub;
                } else {
                    // IAC SE ends it; any other command after IAC inside a
                    // subnegotiation ends it as well (RFC 855 leaves it open).
                    if (!subTooLong_) Subnegotiation();
                    state_ = State::Data;
                }
                break;
        }
    }
}

void Client::Verb(std::uint8_t verb, std::uint8_t option) {
    // DO and DONT speak of our side, WILL and WONT of the server's.
    const bool aboutUs = verb == kDo || verb == kDont;
    if (option == kTimingMark && !aboutUs) {
        ++timingMarks_;  // the answer to a timing mark, never an option to agree on
        return;
    }
    Side& side = aboutUs ? local_[option] : remote_[option];
    const bool positive = verb == kDo || verb == kWill;
    const bool supported = aboutUs ? WeWill(option) : WeWantThem(option);
    const std::uint8_t yes = aboutUs ? kWill : kDo;
    const std::uint8_t no = aboutUs ? kWont : kDont;
    if (positive) {
        // An answer to our own request gets no reply, as answering answers could loop forever.
        // After Opening sent WILL 44, a DO 44 just enables it; without that request the same DO 44
        // would also queue WILL 44.
        if (side.asked) {
            side.asked = false;
            side.enabled = true;
        } else if (!side.enabled) {
            if (supported) {
                side.enabled = true;
                Append(replies_, {kIac, yes, option});
            } else if (!side.refused) {
                side.refused = true;  // said once: a server that insists gets no second answer
                Append(replies_, {kIac, no, option});
            }
        }
        return;
    }
    if (side.asked) {
        side.asked = false;
        side.enabled = false;
        side.refused = true;
    } else if (side.enabled) {
        // The server withdraws an agreed option, which has to be confirmed; in the other two
        // branches nothing was on, so no reply is due.
        side.enabled = false;
        side.refused = true;
        Append(replies_, {kIac, no, option});
    } else {
        side.refused = true;
    }
}

void Client::Subnegotiation() {
    // The first two bytes are the option and the command code; the value after them may be empty.
    if (sub_.size() < 2 || sub_[0] != kComPort) return;
    const std::uint8_t code = sub_[1];
    if (code <= kServerOffset) return;  // a request of the server's (signature) or nothing we know
    // Code 101 becomes command 1, SetBaudRate.
    const std::uint8_t command = static_cast<std::uint8_t>(code - kServerOffset);
    const std::span<const std::uint8_t> value = std::span(sub_).subspan(2);
    if (command == static_cast<std::uint8_t>(ComCommand::NotifyLineState) ||
        command == static_cast<std::uint8_t>(ComCommand::NotifyModemState)) {
        ++notifications_;
        return;
    }
    // The table holds indexes 0 to 12, while a code of 255 would give 155.
    if (command >= answers_.size()) return;
    if (command == static_cast<std::uint8_t>(ComCommand::SetBaudRate)) {
        if (value.size() != 4) return;
        // Each byte is widened before its shift, since a promoted int could overflow at 24 bits.
        // 00 00 25 80 gives 9600.
        answers_[command] = (std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
                            (std::uint32_t{value[2]} << 8) | value[3];
        return;
    }
    if (value.empty()) return;
    answers_[command] = value[0];
}

std::vector<std::uint8_t> Client::TakeReplies() {
    std::vector<std::uint8_t> out;
    // The swap empties the queue, so each reply is handed out once.
    out.swap(replies_);
    return out;
}

std::optional<bool> Client::ComPortAgreed() const {
    const Side& side = local_[kComPort];
    // Tested before `refused`, which stays set when a later request is accepted.
    if (side.enabled) return true;
    if (side.refused) return false;
    return std::nullopt;
}

bool Client::BinaryBothWays() const { return local_[kBinary].enabled && remote_[kBinary].enabled; }

std::optional<std::uint32_t> Client::Answer(ComCommand command) const {
    const auto index = static_cast<std::size_t>(command);
    return index < answers_.size() ? answers_[index] : std::nullopt;
}

// Clears the stored values only, not the negotiated options, so that the next Answer() cannot
// return a value from an earlier request.
void Client::ForgetAnswers() { answers_ = {}; }

}  // namespace tarkel::devlib::telnet
