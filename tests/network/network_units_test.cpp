// The plain parts of network ports: the URL grammar, the Windows port map,
// port names that lead to URLs, the Telnet client of RFC 2217 and the answer
// deadlines with a round trip.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <vector>

#include "net/telnet_codec.h"
#include "port_url.h"
#include "ports.h"
#include "test_support.h"
#include "timing.h"

namespace tarkel::devlib {
namespace {

using bus::NetworkKind;
using bus::ParsePortUrl;
namespace telnet = devlib::telnet;

TEST(PortUrl, GoodUrls) {
    struct Case {
        const char* text;
        NetworkKind kind;
        const char* host;
        std::uint16_t port;
        std::optional<int> latency;
        int timeout;
        const char* canonical;
    };
    const Case cases[] = {
        {"rfc2217://kiosk-17:4001", NetworkKind::Rfc2217, "kiosk-17", 4001, {}, 3000, "rfc2217://kiosk-17:4001"},
        {"RFC2217://10.0.0.5:23", NetworkKind::Rfc2217, "10.0.0.5", 23, {}, 3000, "rfc2217://10.0.0.5:23"},
        {"tcp://[::1]:7000", NetworkKind::RawTcp, "::1", 7000, {}, 3000, "tcp://[::1]:7000"},
        {"tcp://[fe80::1:2]:65535?latency=40", NetworkKind::RawTcp, "fe80::1:2", 65535, 40, 3000,
         "tcp://[fe80::1:2]:65535?latency=40"},
        {"rfc2217://h:1?timeout=500&latency=0", NetworkKind::Rfc2217, "h", 1, 0, 500,
         "rfc2217://h:1?latency=0&timeout=500"},
        {"RFC2217+TLS://kiosk:4001", NetworkKind::Rfc2217, "kiosk", 4001, {}, 3000, "rfc2217+tls://kiosk:4001"},
        {"tcp+tls://[::1]:7000?key=/k/c.key&ca=/etc/ca.pem&timeout=900&cert=/k/c.pem",
         NetworkKind::RawTcp,
         "::1",
         7000,
         {},
         900,
         "tcp+tls://[::1]:7000?timeout=900&ca=/etc/ca.pem&cert=/k/c.pem&key=/k/c.key"},
    };
    for (const Case& c : cases) {
        const bus::Parsed<bus::PortUrl> parsed = ParsePortUrl(c.text);
        ASSERT_TRUE(parsed.Ok()) << c.text << ": " << parsed.error;
        EXPECT_EQ(parsed.value.kind, c.kind) << c.text;
        EXPECT_EQ(parsed.value.host, c.host) << c.text;
        EXPECT_EQ(parsed.value.port, c.port) << c.text;
        EXPECT_EQ(parsed.value.latencyMs, c.latency) << c.text;
        EXPECT_EQ(parsed.value.timeoutMs, c.timeout) << c.text;
        EXPECT_EQ(bus::PortUrlText(parsed.value), c.canonical) << c.text;
        EXPECT_EQ(parsed.value.tls, std::string_view(c.canonical).find("+tls://") != std::string_view::npos) << c.text;
        // The canonical text reads back as the same URL.
        const bus::Parsed<bus::PortUrl> again = ParsePortUrl(c.canonical);
        ASSERT_TRUE(again.Ok()) << c.canonical;
        EXPECT_EQ(bus::PortUrlText(again.value), c.canonical);
    }
    const bus::Parsed<bus::PortUrl> files = ParsePortUrl("rfc2217+tls://h:1?ca=a.pem&cert=b.pem&key=c.key");
    ASSERT_TRUE(files.Ok()) << files.error;
    EXPECT_EQ(files.value.caFile, "a.pem");
    EXPECT_EQ(files.value.certFile, "b.pem");
    EXPECT_EQ(files.value.keyFile, "c.key");
}

TEST(PortUrl, MalformedUrlsSayWhatIsWrong) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"socket://h:1", "unknown scheme 'socket' (there are rfc2217://, tcp://, rfc2217+tls:// and tcp+tls://)"},
        {"tls://h:1", "unknown scheme 'tls' (there are rfc2217://, tcp://, rfc2217+tls:// and tcp+tls://)"},
        {"rfc2217://h:1?ca=/etc/ca.pem", "ca=FILE is for TLS ports only (rfc2217+tls:// or tcp+tls://)"},
        {"tcp://h:1?cert=c.pem&key=k.pem", "cert=FILE is for TLS ports only (rfc2217+tls:// or tcp+tls://)"},
        {"tcp+tls://h:1?ca=", "ca wants a file name"},
        {"tcp+tls://h:1?cert=c.pem", "a client certificate needs both cert=FILE and key=FILE"},
        {"rfc2217+tls://h:1?key=k.pem", "a client certificate needs both cert=FILE and key=FILE"},
        {"rfc2217+tls://h:1?pass=x",
         "unknown option 'pass' (there are latency=MS and timeout=MS, ca=FILE, cert=FILE and key=FILE)"},
        {"rfc2217+tls://u:pw@h:1?ca=x", "a port URL takes no user name or password"},
        {"rfc2217://kiosk", "no port number after the host (HOST:PORT)"},
        {"rfc2217://:4001", "no host before the port number"},
        {"rfc2217://h:0", "'0' is no port number (1 to 65535)"},
        {"rfc2217://h:65536", "'65536' is no port number (1 to 65535)"},
        {"rfc2217://h:40x1", "'40x1' is no port number (1 to 65535)"},
        {"tcp://::1:7000", "an IPv6 address goes in brackets: [ADDRESS]:PORT"},
        {"tcp://[::1:7000", "an IPv6 address needs its closing ']'"},
        {"tcp://[::1]7000", "no port number after the host (HOST:PORT)"},
        {"tcp://[kiosk]:7000", "'[kiosk]' is no IPv6 address"},
        {"tcp://ki osk:7000", "'ki osk' is no host name or address"},
        {"rfc2217://user:secret@kiosk:4001", "a port URL takes no user name or password"},
        {"rfc2217://u:se?cret@kiosk:4001", "a port URL takes no user name or password"},
        {"tcp://kiosk:4001?latency=5@x", "a port URL takes no user name or password"},
        {"rfc2217://kiosk:4001/line1", "a port URL has no path after HOST:PORT"},
        {"rfc2217://kiosk:4001?latency=-1", "latency wants milliseconds from 0 to 10000"},
        {"rfc2217://kiosk:4001?latency=10001", "latency wants milliseconds from 0 to 10000"},
        {"rfc2217://kiosk:4001?timeout=50", "timeout wants milliseconds from 100 to 60000"},
        {"rfc2217://kiosk:4001?baud=9600", "unknown option 'baud' (there are latency=MS and timeout=MS)"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(bus::LooksLikePortUrl(c.text)) << c.text;
        const bus::Parsed<bus::PortUrl> parsed = ParsePortUrl(c.text);
        EXPECT_FALSE(parsed.Ok()) << c.text;
        EXPECT_EQ(parsed.error, c.error) << c.text;
    }
    for (const char* notUrl : {"COM3", "/dev/ttyUSB0", "://h:1", "rfc 2217://h:1", "rfc2217:/h:1"})
        EXPECT_FALSE(bus::LooksLikePortUrl(notUrl)) << notUrl;
}

TEST(PortUrl, SecretsNeverReachALogLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"rfc2217://user:secret@kiosk:4001", "rfc2217://***@kiosk:4001"},
        {"tcp://user:p@ss@kiosk:4001", "tcp://***@kiosk:4001"},
        {"rfc2217://u:se?cret@h:1", "rfc2217://***@h:1"},
        {"rfc2217:/u:pw@h:1", "***@h:1"},
        {"rfc2217://kiosk:4001", "rfc2217://kiosk:4001"},
        {"/dev/serial/by-path/soc@0-port0", "/dev/serial/by-path/soc@0-port0"},
        {"COM3", "COM3"},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(bus::RedactedPortName(name), shown) << name;
}

TEST(PortMap, FileLinesNameComPorts) {
    const std::string file =
        "# COMn = URL\r\n"
        "COM12 = rfc2217://kiosk-17:4001\r\n"
        "\n"
        "  com3=tcp://[::1]:7000  \n"
        "COM12 = rfc2217://second:1\n"
        "COM4 rfc2217://no-equals:1\n"
        "#COM5 = rfc2217://commented:1\n";
    EXPECT_EQ(bus::MappedPortUrl(file, 12), "rfc2217://kiosk-17:4001");
    EXPECT_EQ(bus::MappedPortUrl(file, 3), "tcp://[::1]:7000");
    EXPECT_EQ(bus::MappedPortUrl(file, 4), std::nullopt);
    EXPECT_EQ(bus::MappedPortUrl(file, 5), std::nullopt);
    EXPECT_EQ(bus::MappedPortUrl("", 1), std::nullopt);
}

TEST(ResolvePortPath, UrlsAndComLinksThatLeadToThem) {
    test::TempDir dir;
    test::ScopedEnv portDir("TARKEL_PORT_DIR", dir.Path().c_str());
    std::filesystem::create_symlink("rfc2217://kiosk-17:4001", dir.Path() / "COM12");
    std::filesystem::create_symlink("tcp://[::1]:7000?latency=40", dir.Path() / "COM13");
    std::filesystem::create_symlink("rfc2217://broken", dir.Path() / "COM14");
    const auto open = [](const char* path) { return PortPath{PortPath::Status::Open, path}; };
    EXPECT_EQ(ResolvePortPath("COM12"), open("rfc2217://kiosk-17:4001"));
    EXPECT_EQ(ResolvePortPath("com13"), open("tcp://[::1]:7000?latency=40"));
    EXPECT_EQ(ResolvePortPath("COM14"), open("rfc2217://broken")) << "the open refuses it with the URL's own message";
    EXPECT_EQ(ResolvePortPath("tcp://h:1"), open("tcp://h:1"));
    EXPECT_EQ(ResolvePortPath("bogus://x"), open("bogus://x"));
    EXPECT_EQ(ResolvePortPath("COM15").status, PortPath::Status::NoSuchPort) << "a missing link is no port, URL or not";
}

// ---- Telnet -------------------------------------------------------------------

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

constexpr int IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240;

// What ser2net 4.3 says as a connection opens, and after the client's opening.
const std::vector<std::uint8_t> kSer2netGreeting =
    Bytes({IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 1, IAC, DONT, 1, IAC, DO, 0, IAC, WILL, 0, IAC, DO, 44});

TEST(TelnetClient, AgreesWithSer2netAndRefusesWhatItDoesNotDo) {
    telnet::Client client;
    EXPECT_EQ(client.Opening(), Bytes({IAC, WILL, 44, IAC, WILL, 0, IAC, WILL, 3, IAC, DO, 0, IAC, DO, 3}));
    EXPECT_FALSE(client.ComPortAgreed().has_value());
    std::vector<std::uint8_t> data;
    client.Feed(kSer2netGreeting, data);
    EXPECT_TRUE(data.empty());
    // Only the echo it offers is declined: every other request answers one of ours.
    EXPECT_EQ(client.TakeReplies(), Bytes({IAC, DONT, 1}));
    EXPECT_EQ(client.ComPortAgreed(), true);
    EXPECT_TRUE(client.BinaryBothWays());
    // A server that insists gets no second answer (no negotiation loop).
    client.Feed(Bytes({IAC, WILL, 1, IAC, DO, 3, IAC, DO, 24}), data);
    EXPECT_EQ(client.TakeReplies(), Bytes({IAC, WONT, 24}));
    // Turning an agreed option off is acknowledged once.
    client.Feed(Bytes({IAC, DONT, 3, IAC, DONT, 3}), data);
    EXPECT_EQ(client.TakeReplies(), Bytes({IAC, WONT, 3}));
}

TEST(TelnetClient, AServerWithoutTheComPortOptionRefusesIt) {
    telnet::Client client;
    client.Opening();
    std::vector<std::uint8_t> data;
    client.Feed(Bytes({IAC, DONT, 44, IAC, WONT, 0}), data);
    EXPECT_EQ(client.ComPortAgreed(), false);
    EXPECT_FALSE(client.BinaryBothWays());
    EXPECT_TRUE(client.TakeReplies().empty());
}

TEST(TelnetClient, RequestsEscape0xFFAndTheRateIsBigEndian) {
    EXPECT_EQ(telnet::SetBaudRateRequest(115200), Bytes({IAC, SB, 44, 1, 0x00, 0x01, 0xC2, 0x00, IAC, SE}));
    EXPECT_EQ(telnet::SetBaudRateRequest(0x00FF00FF), Bytes({IAC, SB, 44, 1, 0, IAC, IAC, 0, IAC, IAC, IAC, SE}));
    std::vector<std::uint8_t> out;
    telnet::AppendEscaped(Bytes({0xA5, 0xFF, 0x00, 0xFF, 0xFF}), out);
    EXPECT_EQ(out, Bytes({0xA5, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// A stream of data with 0xFF in it, answers to the settings (one holding an
// escaped 0xFF), notifications of line and modem state and commands between
// data bytes: the data comes out exactly, however the stream is cut up.
TEST(TelnetClient, DataAnswersAndNotificationsApartAtEverySplit) {
    const std::vector<std::uint8_t> stream = Bytes({
        0x5A, IAC, IAC, 0x01,                                       // data 5A FF 01
        IAC,  SB,  44,  101,  0x00, 0x00, IAC, IAC, 0x00, IAC, SE,  // rate answer 0x0000FF00
        IAC,  SB,  44,  102,  8,    IAC,  SE,                       // 8 data bits
        IAC,  SB,  44,  106,  0x60, IAC,  SE,                       // line state
        0x02, IAC, 241, 0x03,                                       // data 02, NOP, data 03
        IAC,  SB,  44,  107,  IAC,  IAC,  IAC, SE,                  // modem state FF
        IAC,  SB,  44,  103,  1,    IAC,  SE,                       // no parity
        IAC,  IAC, IAC, IAC,                                        // data FF FF
    });
    const std::vector<std::uint8_t> expected = Bytes({0x5A, 0xFF, 0x01, 0x02, 0x03, 0xFF, 0xFF});
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        telnet::Client client;
        std::vector<std::uint8_t> data;
        client.Feed(std::span(stream).first(cut), data);
        client.Feed(std::span(stream).subspan(cut), data);
        EXPECT_EQ(data, expected) << "cut at " << cut;
        EXPECT_EQ(client.Answer(telnet::ComCommand::SetBaudRate), 0x0000FF00u) << cut;
        EXPECT_EQ(client.Answer(telnet::ComCommand::SetDataSize), 8u) << cut;
        EXPECT_EQ(client.Answer(telnet::ComCommand::SetParity), 1u) << cut;
        EXPECT_FALSE(client.Answer(telnet::ComCommand::SetStopSize)) << cut;
        EXPECT_EQ(client.Notifications(), 2u) << cut;
    }
}

TEST(TelnetClient, TimingMarksAreCountedNotNegotiated) {
    telnet::Client client;
    std::vector<std::uint8_t> data;
    EXPECT_EQ(client.TimingMark(), Bytes({IAC, DO, 6}));
    client.Feed(Bytes({IAC, WONT, 6, IAC, WILL, 6}), data);
    EXPECT_EQ(client.TimingMarks(), 2u);
    EXPECT_TRUE(client.TakeReplies().empty());
}

TEST(TelnetClient, AnOverlongSubnegotiationIsDroppedWhole) {
    telnet::Client client;
    std::vector<std::uint8_t> stream = Bytes({IAC, SB, 44, 101});
    stream.insert(stream.end(), 200, 0x11);
    for (int b : {IAC, SE, 0x42}) stream.push_back(static_cast<std::uint8_t>(b));
    std::vector<std::uint8_t> data;
    client.Feed(stream, data);
    EXPECT_EQ(data, Bytes({0x42}));
    EXPECT_FALSE(client.Answer(telnet::ComCommand::SetBaudRate));
}

// ---- deadlines ----------------------------------------------------------------

TEST(AnswerLimits, GrowByTheRoundTrip) {
    const auto& status = *proto::FindCommand(proto::ToByte(proto::Command::QueryState));
    const Micros rtt = std::chrono::milliseconds(40);
    const AnswerLimits local = LimitsFor(status, 9600, kDefaultTurnaround);
    const AnswerLimits remote = LimitsFor(status, 9600, kDefaultTurnaround, rtt);
    EXPECT_EQ(remote.firstByte - local.firstByte, rtt) << "an absent address costs one round trip more, no more";
    EXPECT_EQ(remote.gap - local.gap, rtt);
    EXPECT_EQ(remote.afterFirstByte - local.afterFirstByte, rtt);
}

// The round trip the deadlines allow for, after a run of samples (ms).
TEST(RoundTripEstimate, FollowsTheRoundTripWithinItsFloorAndCeiling) {
    const auto ms = [](double v) { return Micros{static_cast<long long>(v * 1000)}; };
    const auto repeat = [](std::vector<double> run, int times) {
        std::vector<double> all;
        for (int i = 0; i < times; ++i) all.insert(all.end(), run.begin(), run.end());
        return all;
    };
    std::vector<double> spikeThenSteady{400};
    for (double v : repeat({40}, 60)) spikeThenSteady.push_back(v);
    std::vector<double> slowThenCalm{150};
    for (double v : repeat({80}, 20)) slowThenCalm.push_back(v);
    struct Case {
        const char* what;
        double opened;
        std::vector<double> samples;
        double least;  // the allowance is at least this
        double most;   // and at most this
    };
    const Case cases[] = {
        {"no sample: the open's round trip", 40, {}, 40, 40},
        {"steady at the open's: unchanged", 40, repeat({40}, 50), 40, 40},
        {"steady below the open's: the open's is the floor", 40, repeat({5}, 50), 40, 40},
        // RFC 6298 gains: deviation 0 + 20/4 = 5, smoothed 40 + 20/8 = 42.5.
        {"one sample above", 40, {60}, 62.5, 62.5},
        {"jittery 20..60: covers the slowest with room", 40, repeat({20, 60, 40, 55, 25}, 20), 70, 150},
        {"one spike: covers it at once", 40, {400}, 400, 600},
        {"recovering after the spike", 40, spikeThenSteady, 40, 41},
        // The deviation has all but gone; the slow one is still among the last 32.
        {"a calm run after a slow one still covers it", 40, slowThenCalm, 150, 150},
        {"slower than the ceiling", 40, repeat({5000}, 50), 2000, 2000},
        {"a given round trip above the ceiling is kept", 3000, repeat({100}, 10), 3000, 3000},
        {"local port: zero stays zero", 0, {}, 0, 0},
    };
    for (const Case& c : cases) {
        RoundTripEstimate estimate(ms(c.opened));
        for (double v : c.samples) estimate.Sample(ms(v));
        EXPECT_GE(estimate.Allowance(), ms(c.least)) << c.what;
        EXPECT_LE(estimate.Allowance(), ms(c.most)) << c.what;
    }
}

}  // namespace
}  // namespace tarkel::devlib
