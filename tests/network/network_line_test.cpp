// The network line's open against servers that do not work, of the test's own
// on loopback, through the library's OpenNetworkLine: each open that fails
// says why with its OpenStatus (and the socket's or resolver's error), in a
// sentence, within its bound; a server that floods the connection fails the
// open at once and costs the process little memory.
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "net/net_line.h"
#include "net/telnet_codec.h"
#include "network_support.h"
#include "port_url.h"

namespace tarkel::network_test {
namespace {

using Clock = std::chrono::steady_clock;
using devlib::OpenStatus;
namespace telnet = devlib::telnet;

// The URLs' bound; a case may take it and kSlack more on a loaded machine,
// which a hang or a flood read to its end (seconds, gigabytes) would not.
constexpr int kBoundMs = 1000;
constexpr std::chrono::milliseconds kSlack{2000};
// What an open may add to the peak memory of the process: a flood read
// whole would take hundreds of MiB.
constexpr std::size_t kMemoryKiB = 64 * 1024;

std::vector<std::uint8_t> Repeated(std::initializer_list<std::uint8_t> unit, std::size_t times) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), unit);
    return out;
}

// What ser2net's Telnet (RFC 2217) accepter says as a connection opens.
const std::vector<std::uint8_t> kTelnetGreeting = {telnet::kIac, telnet::kWill, telnet::kSuppressGoAhead,
                                                   telnet::kIac, telnet::kDo,   telnet::kSuppressGoAhead,
                                                   telnet::kIac, telnet::kDo,   telnet::kComPort};

HostileServer::Behaviour Says(std::vector<std::uint8_t> greeting, std::vector<std::uint8_t> stream = {},
                              std::chrono::milliseconds every = {}) {
    HostileServer::Behaviour b;
    b.greeting = std::move(greeting);
    b.stream = std::move(stream);
    b.every = every;
    return b;
}

TEST(NetworkLineOpen, EveryFailureSaysWhyWithinItsBoundAndSmallMemory) {
    constexpr std::uint8_t kNop = 241;
    const std::vector<std::uint8_t> flood(64 * 1024, 0x5A);
    struct Case {
        const char* what;
        const char* scheme;
        std::optional<HostileServer::Behaviour> server;  // none: a port nothing listens on, or no such host
        const char* host;
        OpenStatus status;
        const char* detail;  // a piece of the failure's sentence
        int osError;
    };
    const Case cases[] = {
        {"refused", "rfc2217", std::nullopt, "127.0.0.1", OpenStatus::Refused, "Connection refused", ECONNREFUSED},
        {"no such host", "tcp", std::nullopt, "nosuch.invalid", OpenStatus::NoSuchHost, "cannot resolve nosuch.invalid",
         EAI_NONAME},
        {"silent after accept", "rfc2217", Says({}), "127.0.0.1", OpenStatus::TimedOut,
         "no Telnet negotiation from the server within 1000 ms", 0},
        {"text, never Telnet", "rfc2217",
         Says({'l', 'o', 'g', 'i', 'n', ':', ' '}, {'.'}, std::chrono::milliseconds(5)), "127.0.0.1",
         OpenStatus::NotRfc2217, "the server sends data but no Telnet negotiation", 0},
        {"refuses the COM port option", "rfc2217", Says({telnet::kIac, telnet::kDont, telnet::kComPort}), "127.0.0.1",
         OpenStatus::NotRfc2217, "the server refuses the COM port option of RFC 2217", 0},
        {"floods data", "rfc2217", Says({}, flood), "127.0.0.1", OpenStatus::NetworkFailed,
         "the server sends without end", 0},
        {"floods Telnet commands", "rfc2217", Says(kTelnetGreeting, Repeated({telnet::kIac, kNop}, 32 * 1024)),
         "127.0.0.1", OpenStatus::NetworkFailed, "the server sends without end", 0},
        {"floods data", "tcp", Says({}, flood), "127.0.0.1", OpenStatus::NetworkFailed, "the server sends without end",
         0},
        {"a Telnet server", "tcp", Says(kTelnetGreeting), "127.0.0.1", OpenStatus::TelnetServer,
         "it is an RFC 2217 port, rfc2217://127.0.0.1:", 0},
        {"silent after accept", "tcp", Says({}), "127.0.0.1", OpenStatus::Ok, "", 0},
        {"noise, not Telnet", "tcp", Says({0x00, telnet::kIac, telnet::kWill, 0x17}), "127.0.0.1", OpenStatus::Ok, "",
         0},
    };
    for (const Case& c : cases) {
        std::optional<HostileServer> server;
        if (c.server) server.emplace(*c.server);
        const std::uint16_t port = server ? server->Port() : FreeLoopbackPort();
        const std::string text = std::string(c.scheme) + "://" + c.host + ":" + std::to_string(port) +
                                 "?timeout=" + std::to_string(kBoundMs);
        const bus::Parsed<bus::PortUrl> url = bus::ParsePortUrl(text);
        ASSERT_TRUE(url.Ok()) << text;
        const std::size_t memoryBefore = PeakMemoryKiB();
        const Clock::time_point start = Clock::now();
        const devlib::OpenResult r = devlib::OpenNetworkLine(url.value, 9600);
        const auto took = Clock::now() - start;
        const std::string where = std::string(c.scheme) + ", " + c.what + ": " + r.detail;
        EXPECT_EQ(r.status, c.status) << where;
        EXPECT_NE(r.detail.find(c.detail), std::string::npos) << where;
        EXPECT_EQ(r.osError, c.osError) << where;
        EXPECT_EQ(r.line != nullptr, c.status == OpenStatus::Ok) << where;
        EXPECT_LT(took, std::chrono::milliseconds(kBoundMs) + kSlack) << where;
        EXPECT_LT(PeakMemoryKiB() - memoryBefore, kMemoryKiB) << where;
    }
}

}  // namespace
}  // namespace tarkel::network_test
