// libFuzzer target of the Telnet client of RFC 2217 ports. The input is cut
// into records: data (sent escaped, as a server sends it), option commands,
// COM-port subnegotiations, and raw bytes; the stream is fed in pieces of
// varying size. Invariants:
//  - without raw records, the data that comes out is exactly the data that
//    went in, whatever the commands between and the cuts;
//  - replies are whole option commands (IAC, WILL..DONT, option), never more
//    than one for each option command received;
//  - nothing reads or writes out of bounds (the sanitizers watch).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/telnet_codec.h"

namespace {

namespace telnet = tarkel::devlib::telnet;
using Bytes = std::vector<std::uint8_t>;

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Stream {
    Bytes bytes;
    Bytes data;  // what the data records carry
    std::size_t verbs = 0;
    bool raw = false;  // raw records may cut a command open: no data invariant
};

Stream BuildStream(const std::uint8_t* input, std::size_t end) {
    Stream s;
    std::size_t at = 0;
    while (at + 2 <= end) {
        const std::uint8_t kind = input[at];
        const std::size_t length = std::min<std::size_t>(input[at + 1], end - at - 2);
        const std::uint8_t* body = input + at + 2;
        switch (kind % 4) {
            case 0:
                s.data.insert(s.data.end(), body, body + length);
                telnet::AppendEscaped({body, length}, s.bytes);
                break;
            case 1: {
                const std::uint8_t verb = static_cast<std::uint8_t>(telnet::kWill + (kind >> 2) % 4);
                const std::uint8_t option = length ? body[0] : telnet::kComPort;
                s.bytes.insert(s.bytes.end(), {telnet::kIac, verb, option});
                ++s.verbs;
                break;
            }
            case 2: {
                s.bytes.insert(s.bytes.end(), {telnet::kIac, telnet::kSb, telnet::kComPort});
                telnet::AppendEscaped({body, length}, s.bytes);
                s.bytes.insert(s.bytes.end(), {telnet::kIac, telnet::kSe});
                break;
            }
            default:
                s.bytes.insert(s.bytes.end(), body, body + length);
                s.raw = true;
                break;
        }
        at += 2 + length;
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The last bytes choose the piece sizes; the rest makes the stream.
    const std::size_t cuts = std::min<std::size_t>(size, 8);
    const std::size_t end = size - cuts;
    const Stream stream = BuildStream(data, end);

    telnet::Client client;
    Bytes opening = client.Opening();
    Check(opening.size() % 3 == 0);
    Bytes out;
    Bytes replies;
    std::size_t at = 0;
    std::size_t piece = 0;
    while (at < stream.bytes.size()) {
        const std::size_t length = cuts ? 1 + data[end + piece % cuts] % 64 : stream.bytes.size();
        const std::size_t take = std::min(length, stream.bytes.size() - at);
        client.Feed({stream.bytes.data() + at, take}, out);
        const Bytes due = client.TakeReplies();
        replies.insert(replies.end(), due.begin(), due.end());
        at += take;
        ++piece;
    }
    Check(replies.size() % 3 == 0);
    for (std::size_t i = 0; i < replies.size(); i += 3) {
        Check(replies[i] == telnet::kIac);
        Check(replies[i + 1] >= telnet::kWill && replies[i + 1] <= telnet::kDont);
    }
    if (!stream.raw) {
        Check(out == stream.data);
        Check(replies.size() / 3 <= stream.verbs);
    }
    return 0;
}
