// Opening network ports that do not work, through the C interface: a refused
// connection, a host that never answers, a name that does not resolve, a
// server that accepts and never negotiates, servers that refuse or ignore the
// line settings, a malformed URL. Each is a clean open failure within the
// open's bound, with its reason in the trace log. And a connection that drops
// during a call is "port gone", as for an unplugged adapter; a server that
// ignores timing marks is not taken for hung; answers that keep coming late
// say to raise ?latency=.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <thread>

#include "net/telnet_codec.h"
#include "network_support.h"
#include "port_url.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "tarkel_dll.h"
#include "trace_reader.h"

namespace tarkel::network_test {
namespace {

using Clock = std::chrono::steady_clock;
namespace telnet = devlib::telnet;

// Bound of the open given in the URLs below: the tests wait this, not 3 s.
constexpr int kBoundMs = 600;
// What "within the bound" allows on top of it on a loaded machine: a hang
// would take far longer.
constexpr std::chrono::milliseconds kSlack{1500};

struct Failure {
    std::chrono::milliseconds took;
    std::string trace;
};

Failure OpenFails(const std::string& url, int baud = 9600) {
    TraceFolder trace;
    const Clock::time_point start = Clock::now();
    TARKEL_HANDLE h = Tarkel_CommOpenWithBaud(url.c_str(), baud);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_EQ(h, nullptr) << url;
    if (h) Tarkel_CommClose(h);
    return {took, trace.LastOpen()};
}

std::string Bounded(const std::string& url) { return url + "?timeout=" + std::to_string(kBoundMs); }

TEST(NetworkOpen, RefusedUnreachableAndUnresolvableFailWithinTheBound) {
    const std::uint16_t closed = FreeLoopbackPort();
    // A listener whose queue is full drops further connection requests
    // unanswered, as a host that is switched off does.
    Listener full(0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(full.Port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    // A label over 63 characters: the resolver refuses the name without
    // asking any name server.
    const std::string noSuchName(64, 'n');
    struct Case {
        std::string url;
        std::string reason;
    };
    const Case cases[] = {
        {Bounded("rfc2217://127.0.0.1:" + std::to_string(closed)), "Connection refused"},
        {Bounded("tcp://127.0.0.1:" + std::to_string(closed)), "Connection refused"},
        {Bounded("rfc2217://127.0.0.1:" + std::to_string(full.Port())), "no connection before the open's time limit"},
        {Bounded("tcp://" + noSuchName + ".example:4001"), "cannot resolve " + std::string(noSuchName) + ".example"},
    };
    for (const Case& c : cases) {
        const Failure failure = OpenFails(c.url);
        EXPECT_LT(failure.took, std::chrono::milliseconds(kBoundMs) + kSlack) << c.url;
        EXPECT_NE(failure.trace.find("result=PORT"), std::string::npos) << failure.trace;
        EXPECT_NE(failure.trace.find(c.reason), std::string::npos) << failure.trace;
    }
    for (int fd : fillers) ::close(fd);
}

TEST(NetworkOpen, AServerThatNeverNegotiatesFailsAtTheBoundOf3SecondsByDefault) {
    Listener silent;  // connections complete in its queue; nobody ever answers
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(silent.Port());
    const Failure failure = OpenFails(url);
    EXPECT_GE(failure.took, std::chrono::milliseconds(2900));
    EXPECT_LT(failure.took, std::chrono::milliseconds(3000) + kSlack);
    EXPECT_NE(failure.trace.find("no Telnet negotiation from the server within 3000 ms"), std::string::npos)
        << failure.trace;
}

TEST(NetworkOpen, MalformedUrlsAreRefusedWithTheirReason) {
    struct Case {
        const char* url;
        const char* note;
    };
    const Case cases[] = {
        {"rfc2217://kiosk-17", "malformed port URL rfc2217://kiosk-17: no port number after the host (HOST:PORT)"},
        {"socket://kiosk-17:4001", "unknown scheme 'socket'"},
        {"rfc2217://op:hunter2@kiosk-17:4001",
         "malformed port URL rfc2217://***@kiosk-17:4001: a port URL takes no user"},
    };
    for (const Case& c : cases) {
        const Failure failure = OpenFails(c.url);
        EXPECT_NE(failure.trace.find("result=PARAM"), std::string::npos) << failure.trace;
        EXPECT_NE(failure.trace.find(c.note), std::string::npos) << failure.trace;
        EXPECT_EQ(failure.trace.find("hunter2"), std::string::npos) << "no secret in the log: " << failure.trace;
    }
}

// A user name and password, whatever their characters, reach no message and
// no trace line: neither the URL's own reason, nor the name it is shown by,
// nor the OPEN line, whether the URL is given or a COMn link leads to it (as
// the Windows port map does). The secrets are letters no message holds, so a
// piece of one shows up wherever it leaks.
TEST(NetworkOpen, NoPartOfAUserOrPasswordReachesAMessageOrTheTrace) {
    struct Case {
        const char* url;
        std::vector<std::string> secret;  // every piece of it is absent
    };
    const Case cases[] = {
        {"rfc2217://u:QZ?XK@host:1", {"QZ", "XK"}},
        {"tcp://user:QZ@XK@host:4001", {"QZ", "XK"}},
        {"rfc2217://u:QZ#XK@h:2", {"QZ", "XK"}},
        {"tcp://u:QZ/XK@host:4001", {"QZ", "XK"}},
        {"tcp://:QZXK@[::1]:7", {"QZXK"}},
        {"rfc2217://u:QZXK@host:notaport", {"QZXK"}},
        {"rfc2217://QZ:XK@host:1?latency=5", {"QZ", "XK"}},
        {"socket://u:QZXK@host:1", {"QZXK"}},
        {"rfc2217:/u:QZXK@host:1", {"QZXK"}},
        {"u:QZXK@host:1", {"QZXK"}},
    };
    test::TempDir ports;
    test::ScopedEnv portDir("TARKEL_PORT_DIR", ports.Path().c_str());
    for (const Case& c : cases) {
        std::vector<std::string> shown = {bus::RedactedPortName(c.url), OpenFails(c.url).trace};
        if (bus::LooksLikePortUrl(c.url)) {
            const bus::Parsed<bus::PortUrl> parsed = bus::ParsePortUrl(c.url);
            EXPECT_FALSE(parsed.Ok()) << c.url;
            shown.push_back(parsed.error);
            std::filesystem::remove(ports.Path() / "COM14");
            std::filesystem::create_symlink(c.url, ports.Path() / "COM14");
            const std::string linked = OpenFails("COM14").trace;
            EXPECT_NE(linked.find("result=PARAM"), std::string::npos) << c.url << ": " << linked;
            shown.push_back(linked);
        }
        EXPECT_NE(shown[1].find("result=PARAM"), std::string::npos) << c.url << ": " << shown[1];
        for (const std::string& text : shown)
            for (const std::string& piece : c.secret)
                EXPECT_EQ(text.find(piece), std::string::npos) << c.url << " shows " << piece << ": " << text;
    }
}

// A Telnet server of the test's own: agrees to the COM-port option, then
// answers every setting through `answer` (nothing for nullopt).
using SettingAnswer = std::function<std::optional<std::vector<std::uint8_t>>(telnet::ComCommand, std::uint32_t)>;

// Sends 64 KiB blocks as fast as the connection takes them until the client
// closes it or `end` comes.
void Flood(int fd, Clock::time_point end) {
    const std::vector<std::uint8_t> block(64 * 1024, 0x5A);
    while (Clock::now() < end) {
        const ssize_t sent = ::send(fd, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
        pollfd fds{fd, POLLOUT, 0};
        ::poll(&fds, 1, 5);
    }
}

// With `floodOnRequest`, the first request byte (after the negotiation) sets
// it flooding the connection.
void ServeTelnet(Listener& listener, const SettingAnswer& answer, std::chrono::milliseconds serveFor,
                 bool floodOnRequest = false) {
    const int fd = listener.Accept(std::chrono::seconds(5));
    if (fd < 0) return;
    const std::vector<std::uint8_t> greeting = {
        telnet::kIac, telnet::kDo,   telnet::kComPort,        telnet::kIac, telnet::kDo, telnet::kBinary,
        telnet::kIac, telnet::kWill, telnet::kBinary,         telnet::kIac, telnet::kDo, telnet::kSuppressGoAhead,
        telnet::kIac, telnet::kWill, telnet::kSuppressGoAhead};
    ::send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
    // Requests as they come: IAC SB 44 cmd value... IAC SE (the test's
    // settings hold no 0xFF).
    std::vector<std::uint8_t> in;
    const Clock::time_point end = Clock::now() + serveFor;
    while (Clock::now() < end) {
        std::uint8_t buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) break;
        if (n < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (floodOnRequest && std::find(buffer, buffer + n, proto::kRequestStart) != buffer + n) {
            Flood(fd, end);
            break;
        }
        in.insert(in.end(), buffer, buffer + n);
        for (std::size_t at = 0; at + 4 < in.size();) {
            if (in[at] != telnet::kIac || in[at + 1] != telnet::kSb || in[at + 2] != telnet::kComPort) {
                ++at;
                continue;
            }
            std::size_t se = at + 4;
            while (se + 1 < in.size() && !(in[se] == telnet::kIac && in[se + 1] == telnet::kSe)) ++se;
            if (se + 1 >= in.size()) break;
            const auto command = static_cast<telnet::ComCommand>(in[at + 3]);
            std::uint32_t value = 0;
            for (std::size_t i = at + 4; i < se; ++i) value = (value << 8) | in[i];
            if (const auto reply = answer(command, value)) {
                std::vector<std::uint8_t> out = *reply;
                out.insert(out.begin(), {telnet::kIac, telnet::kSb, telnet::kComPort,
                                         static_cast<std::uint8_t>(in[at + 3] + telnet::kServerOffset)});
                out.insert(out.end(), {telnet::kIac, telnet::kSe});
                ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            }
            in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(se + 2));
            at = 0;
        }
    }
    ::close(fd);
}

std::vector<std::uint8_t> Rate(std::uint32_t baud) {
    return {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
            static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
}

// Every setting as asked, no modem control (no modem lines to serve).
std::optional<std::vector<std::uint8_t>> Honest(telnet::ComCommand command, std::uint32_t value) {
    if (command == telnet::ComCommand::SetBaudRate) return Rate(value);
    if (command == telnet::ComCommand::SetControl) return std::nullopt;
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(value)};
}

TEST(NetworkOpen, TheServersAnswerToEverySettingIsChecked) {
    const auto honest = Honest;
    struct Case {
        const char* what;
        SettingAnswer answer;
        const char* reason;  // nullptr: the open succeeds
    };
    const Case cases[] = {
        {"honest, without modem control", honest, nullptr},
        {"keeps its own rate",
         [&](telnet::ComCommand c, std::uint32_t v) {
             return c == telnet::ComCommand::SetBaudRate ? std::optional(Rate(9600)) : honest(c, v);
         },
         "the server runs the line at 9600 baud, not 19200"},
        {"ignores the rate",
         [&](telnet::ComCommand c, std::uint32_t v) {
             return c == telnet::ComCommand::SetBaudRate ? std::nullopt : honest(c, v);
         },
         "no answer to the baud rate within 600 ms"},
        {"seven data bits",
         [&](telnet::ComCommand c, std::uint32_t v) {
             return c == telnet::ComCommand::SetDataSize ? std::optional(std::vector<std::uint8_t>{7}) : honest(c, v);
         },
         "the server refuses 8 data bits"},
        {"even parity",
         [&](telnet::ComCommand c, std::uint32_t v) {
             return c == telnet::ComCommand::SetParity ? std::optional(std::vector<std::uint8_t>{3}) : honest(c, v);
         },
         "the server refuses no parity"},
    };
    for (const Case& c : cases) {
        Listener listener;
        auto server = std::async(std::launch::async, [&] { ServeTelnet(listener, c.answer, std::chrono::seconds(2)); });
        TraceFolder trace;
        TARKEL_HANDLE h =
            Tarkel_CommOpenWithBaud(Bounded("rfc2217://127.0.0.1:" + std::to_string(listener.Port())).c_str(), 19200);
        if (c.reason == nullptr) {
            EXPECT_NE(h, nullptr) << c.what << ": " << trace.LastOpen();
        } else {
            EXPECT_EQ(h, nullptr) << c.what;
            EXPECT_NE(trace.LastOpen().find(c.reason), std::string::npos) << c.what << ": " << trace.LastOpen();
        }
        if (h) Tarkel_CommClose(h);
        server.get();
    }
}

// A server that floods the connection once a call's request arrives: the
// call ends at once with the port gone, not after reading all it is sent, and
// holds little of it; so does the next call. Both kinds of port.
TEST(NetworkOpen, AServerThatFloodsDuringACallEndsItAtOnceAsPortGone) {
    const auto honest = [](telnet::ComCommand command,
                           std::uint32_t value) -> std::optional<std::vector<std::uint8_t>> {
        if (command == telnet::ComCommand::SetBaudRate) return Rate(value);
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(value)};
    };
    for (const bool rfc2217 : {true, false}) {
        Listener telnetListener;
        std::future<void> telnetServer;
        std::optional<HostileServer> rawServer;
        std::string url;
        if (rfc2217) {
            telnetServer = std::async(std::launch::async,
                                      [&] { ServeTelnet(telnetListener, honest, std::chrono::seconds(10), true); });
            url = "rfc2217://127.0.0.1:" + std::to_string(telnetListener.Port());
        } else {
            HostileServer::Behaviour floodOnRequest;
            floodOnRequest.stream.assign(64 * 1024, 0x5A);
            floodOnRequest.startOn = proto::kRequestStart;
            rawServer.emplace(floodOnRequest);
            url = "tcp://127.0.0.1:" + std::to_string(rawServer->Port());
        }
        TARKEL_HANDLE h = Tarkel_CommOpen(url.c_str());
        ASSERT_NE(h, nullptr) << url;
        const std::size_t memoryBefore = PeakMemoryKiB();
        for (int call = 0; call < 2; ++call) {
            const Clock::time_point start = Clock::now();
            StatusBlock block{};
            EXPECT_EQ(Tarkel_QueryState(h, 0, &block, nullptr), TARKEL_ERR_PORT_GONE) << url << " call " << call;
            EXPECT_LT(Clock::now() - start, kSlack) << url << " call " << call;
        }
        EXPECT_LT(PeakMemoryKiB() - memoryBefore, 64u * 1024) << url << ": KiB more at the peak";
        Tarkel_CommClose(h);
        if (telnetServer.valid()) telnetServer.get();
    }
}

// The test's Telnet server answers no timing mark (nor any request): after
// no answer, a server that never answered one is not asked and not taken
// for hung, so the calls stay no answer and the port stays.
TEST(NetworkCalls, AServerThatIgnoresTimingMarksIsNotTakenForHung) {
    Listener listener;
    auto server = std::async(std::launch::async, [&] { ServeTelnet(listener, Honest, std::chrono::seconds(4)); });
    TraceFolder trace;
    TARKEL_HANDLE h = Tarkel_CommOpen(Bounded("rfc2217://127.0.0.1:" + std::to_string(listener.Port())).c_str());
    ASSERT_NE(h, nullptr) << trace.LastOpen();
    StatusBlock block{};
    EXPECT_EQ(Tarkel_QueryState(h, 0, &block, nullptr), TARKEL_ERR_NO_ANSWER);
    EXPECT_EQ(Tarkel_QueryState(h, 0, &block, nullptr), TARKEL_ERR_NO_ANSWER);
    Tarkel_CommClose(h);
    server.get();
}

// A device behind raw TCP that answers every request `late` after it, one
// connection; it stops when the connection closes.
void AnswerLate(Listener& listener, std::chrono::milliseconds late) {
    const int fd = listener.Accept(std::chrono::seconds(5));
    if (fd < 0) return;
    proto::FrameFinder finder(proto::kRequestStart);
    std::deque<std::pair<Clock::time_point, std::vector<std::uint8_t>>> due;
    for (;;) {
        int wait = 1000;
        if (!due.empty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due.front().first - Clock::now()).count();
            wait = static_cast<int>(std::max<long long>(0, left));
        }
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, wait) > 0) {
            std::uint8_t buffer[256];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            finder.Feed({buffer, static_cast<std::size_t>(n)});
            while (const auto request = finder.Next()) {
                due.emplace_back(
                    Clock::now() + late,
                    proto::EncodeFrame(
                        proto::kAnswerStart,
                        {request->address, request->sequence, request->command, {0x00, 0x05, '1', '0', '0', '2', 17}}));
            }
        }
        while (!due.empty() && due.front().first <= Clock::now()) {
            ::send(fd, due.front().second.data(), due.front().second.size(), MSG_NOSIGNAL);
            due.pop_front();
        }
    }
    ::close(fd);
}

// Answers that come 70 ms after their request, past deadlines that allow a
// 1 ms round trip (about 40 ms in all at 9600 baud): they are heard late in
// later calls, and after a few in a row the trace says to raise ?latency=.
// With it raised, every call is answered and nothing is said.
TEST(NetworkCalls, RepeatedLateAnswersSayToRaiseTheLatency) {
    constexpr int kCalls = 8;
    test::ScopedEnv shortTurnaround("TARKEL_TURNAROUND_MS", "20");
    for (const int latencyMs : {1, 200}) {
        const bool inTime = latencyMs > 70;
        Listener listener;
        auto device = std::async(std::launch::async, [&] { AnswerLate(listener, std::chrono::milliseconds(70)); });
        TraceFolder trace;
        const std::string url =
            "tcp://127.0.0.1:" + std::to_string(listener.Port()) + "?latency=" + std::to_string(latencyMs);
        TARKEL_HANDLE h = Tarkel_CommOpen(url.c_str());
        ASSERT_NE(h, nullptr) << url;
        int answered = 0;
        for (int i = 0; i < kCalls; ++i) {
            StatusBlock block{};
            answered += Tarkel_QueryState(h, 4, &block, nullptr) == TARKEL_OK;
        }
        Tarkel_CommClose(h);
        device.get();
        const std::vector<std::string> told = trace.Lines("raise ?latency=");
        if (inTime) {
            EXPECT_EQ(answered, kCalls) << url;
            EXPECT_TRUE(told.empty()) << told.front();
        } else {
            ASSERT_FALSE(told.empty()) << url;
            EXPECT_NE(told.front().find("late answer: the round trip is longer than 1 ms"), std::string::npos)
                << told.front();
        }
    }
}

// A raw TCP server that takes the connection and drops it during a call: the
// call and every later one on the handle answer TARKEL_ERR_PORT_GONE.
TEST(NetworkOpen, AConnectionThatDropsIsPortGone) {
    Listener listener;
    TARKEL_HANDLE h = Tarkel_CommOpen(("tcp://127.0.0.1:" + std::to_string(listener.Port())).c_str());
    ASSERT_NE(h, nullptr);
    const int server = listener.Accept(std::chrono::seconds(2));
    ASSERT_GE(server, 0);
    auto drop = std::async(std::launch::async, [server] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(server);
    });
    StatusBlock block{};
    EXPECT_EQ(Tarkel_QueryState(h, 0, &block, nullptr), TARKEL_ERR_PORT_GONE);
    EXPECT_EQ(Tarkel_QueryState(h, 0, &block, nullptr), TARKEL_ERR_PORT_GONE);
    EXPECT_EQ(Tarkel_CommClose(h), TARKEL_OK);
}

// An IPv6 address in brackets, and a device on the far side of a raw TCP
// port: the request arrives as it was framed, the answer comes back whole.
TEST(NetworkOpen, AnIpv6PortCarriesARequestAndItsAnswer) {
    Listener listener(4, true);
    TARKEL_HANDLE h = Tarkel_CommOpen(("tcp://[::1]:" + std::to_string(listener.Port())).c_str());
    ASSERT_NE(h, nullptr);
    const int device = listener.Accept(std::chrono::seconds(2));
    ASSERT_GE(device, 0);
    auto answer = std::async(std::launch::async, [device] {
        proto::FrameFinder finder(proto::kRequestStart);
        for (int i = 0; i < 100; ++i) {
            std::uint8_t buffer[64];
            const ssize_t n = ::recv(device, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            finder.Feed({buffer, static_cast<std::size_t>(n)});
            if (const auto request = finder.Next()) {
                const std::vector<std::uint8_t> reply = proto::EncodeFrame(
                    proto::kAnswerStart,
                    {request->address, request->sequence, request->command, {0x00, 0x05, '1', '0', '0', '2', 17}});
                return request->command == proto::ToByte(proto::Command::QueryState) &&
                       ::send(device, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply.size());
            }
        }
        return false;
    });
    StatusBlock block{};
    EXPECT_EQ(Tarkel_QueryState(h, 4, &block, nullptr), TARKEL_OK);
    EXPECT_TRUE(answer.get());
    EXPECT_EQ(block.sensors, 0x05);
    EXPECT_EQ(block.autoEjectTime, 17);
    Tarkel_CommClose(h);
    ::close(device);
}

}  // namespace
}  // namespace tarkel::network_test
