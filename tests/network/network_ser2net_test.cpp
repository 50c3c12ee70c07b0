// The device library through ser2net, both kinds of port (RFC 2217 and raw
// TCP), against the simulator's pseudo-terminal: the probe, every call
// answered as over the pseudo-terminal itself, rate changes that reach the
// line, frames with 0xFF in them, a 40 ms round trip, a jittery one, a
// server that stops (SIGSTOP) with its connection open, and each kind of port
// aimed at the other kind's accepter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>

#include "bus_simulator.h"
#include "network_support.h"
#include "port_url.h"
#include "posix_baud_codes.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "tarkel_dll.h"
#include "test_support.h"
#include "trace_reader.h"

namespace tarkel::bus {
// How GoogleTest names a case's kind of port.
void PrintTo(NetworkKind kind, std::ostream* out) { *out << (kind == NetworkKind::Rfc2217 ? "rfc2217" : "tcp"); }
}  // namespace tarkel::bus

namespace tarkel::network_test {
namespace {

using bus::NetworkKind;
using Clock = std::chrono::steady_clock;
const std::vector<int> kDevices = {0, 3, 12};
constexpr int kCardDevice = 3;
constexpr const char* kFirmware = "TKS-NET 1.0";

sim::SimOptions Bus() {
    sim::SimOptions options;
    options.bus.devices.assign(kDevices.begin(), kDevices.end());
    options.bus.firmware = kFirmware;
    options.line.comNumber = 0;  // reached through ser2net or its path, no COMn link
    return options;
}

class ThroughSer2net : public ::testing::TestWithParam<NetworkKind> {
protected:
    void SetUp() override {
        sim_.Start(Bus());
        ser2net_ = std::make_unique<Ser2net>(sim_.SlavePath());
        ASSERT_TRUE(ser2net_->Start()) << ser2net_->Log();
    }
    void TearDown() override {
        if (h_) Tarkel_CommClose(h_);
        ser2net_.reset();
        sim_.Stop();
    }

    std::string Url(std::uint16_t port) const {
        return (GetParam() == NetworkKind::Rfc2217 ? "rfc2217://127.0.0.1:" : "tcp://127.0.0.1:") +
               std::to_string(port);
    }
    std::string Url() const {
        return Url(GetParam() == NetworkKind::Rfc2217 ? ser2net_->Rfc2217Port() : ser2net_->TcpPort());
    }
    void Open(const std::string& url, int baud = 9600) {
        h_ = Tarkel_CommOpenWithBaud(url.c_str(), baud);
        ASSERT_NE(h_, nullptr) << url << "\n" << ser2net_->Log();
    }

    // The addresses that answer a reset, with their firmware text.
    std::vector<int> Probe() {
        std::vector<int> answered;
        for (int address = 0; address < 16; ++address) {
            char version[TARKEL_VERSION_SIZE] = {};
            unsigned char reply[TARKEL_REPLY_SIZE];
            if (Tarkel_Reset(h_, address, version, reply) != TARKEL_OK) continue;
            EXPECT_STREQ(version, kFirmware) << address;
            answered.push_back(address);
        }
        return answered;
    }

    sim::BusSimulator sim_;
    std::unique_ptr<Ser2net> ser2net_;
    TARKEL_HANDLE h_ = nullptr;
};

std::string Name(const ::testing::TestParamInfo<NetworkKind>& info) {
    return info.param == NetworkKind::Rfc2217 ? "Rfc2217" : "RawTcp";
}

TEST_P(ThroughSer2net, ProbeFindsTheSimulatorsDevices) {
    Open(Url());
    EXPECT_EQ(Probe(), kDevices);
}

// One call of the interface: its name and what came back (result, reply
// bytes, output values).
struct CallOutcome {
    std::string call;
    int result;
    std::string output;
    friend bool operator==(const CallOutcome&, const CallOutcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const CallOutcome& c) {
    return out << c.call << " -> " << c.result << " [" << c.output.size() << " output bytes]";
}

// Every device call of the interface on the card device (the card is put in
// first), then reads that show their effect.
std::vector<CallOutcome> EveryCall(TARKEL_HANDLE h, sim::BusSimulator& sim) {
    sim.InsertCard(kCardDevice, sim::CardSide::Rear,
                   sim::Card{sim::BarcodeKind::OneD,
                             "NET\xFF"
                             "CARD"});
    std::vector<CallOutcome> outcomes;
    const auto add = [&](const char* call, int result, const void* output, std::size_t size) {
        outcomes.push_back({call, result, std::string(static_cast<const char*>(output), size)});
    };
    const int a = kCardDevice;
    unsigned char reply[TARKEL_REPLY_SIZE];
    const auto call = [&](const char* name, const std::function<int(unsigned char*)>& f) {
        std::memset(reply, 0, sizeof reply);
        const int result = f(reply);
        add(name, result, reply, 64);
    };
    char version[TARKEL_VERSION_SIZE] = {};
    call("Reset", [&](unsigned char* r) { return Tarkel_Reset(h, a, version, r); });
    add("Reset.version", 0, version, sizeof version);
    StatusBlock block{};
    call("QueryState", [&](unsigned char* r) { return Tarkel_QueryState(h, a, &block, r); });
    add("QueryState.block", 0, &block, 6);
    call("SetCardTerminationPos",
         [&](unsigned char* r) { return Tarkel_SetCardTerminationPos(h, a, TARKEL_TERM_READ, r); });
    call("EnableWork", [&](unsigned char* r) { return Tarkel_EnableWork(h, a, TARKEL_ENTRY_ALLOW, r); });
    call("SetAutoEjectTime", [&](unsigned char* r) { return Tarkel_SetAutoEjectTime(h, a, 255, r); });
    call("SetBarcode", [&](unsigned char* r) { return Tarkel_SetBarcode(h, a, TARKEL_READER_ALL_ON, r); });
    call("MoveCard", [&](unsigned char*) { return Tarkel_MoveCard(h, a, TARKEL_MOVE_SCAN); });
    char data[TARKEL_BARCODE_SIZE] = {};
    int length = 0;
    call("ReadBarcode", [&](unsigned char* r) { return Tarkel_ReadBarcode(h, a, data, &length, r); });
    add("ReadBarcode.data", length, data, static_cast<std::size_t>(length));
    call("EjectCardFront", [&](unsigned char* r) { return Tarkel_EjectCardFront(h, a, r); });
    call("CaptureCardBack", [&](unsigned char* r) { return Tarkel_CaptureCardBack(h, a, r); });
    call("EjectCardOut", [&](unsigned char* r) { return Tarkel_EjectCardOut(h, a, r); });
    call("CaptureCardOut", [&](unsigned char* r) { return Tarkel_CaptureCardOut(h, a, r); });
    unsigned char count = 0;
    call("ReadRecycleCount", [&](unsigned char* r) { return Tarkel_ReadRecycleCount(h, a, &count, r); });
    add("ReadRecycleCount.count", 0, &count, 1);
    call("ClearRecycleCount", [&](unsigned char* r) { return Tarkel_ClearRecycleCount(h, a, r); });
    call("MacInit", [&](unsigned char* r) { return Tarkel_MacInit(h, a, TARKEL_MACINIT_DEFAULTS, 0, r); });
    call("SetMacAddr", [&](unsigned char* r) { return Tarkel_SetMacAddr(h, a, 9, r); });
    call("SetMacAddr.back", [&](unsigned char* r) { return Tarkel_SetMacAddr(h, 9, a, r); });
    call("QueryState.after", [&](unsigned char* r) { return Tarkel_QueryState(h, a, &block, r); });
    add("QueryState.after.block", 0, &block, 6);
    return outcomes;
}

TEST_P(ThroughSer2net, EveryCallAnswersAsOverThePseudoTerminalItself) {
    // The same bus, opened by its own path.
    sim::BusSimulator direct;
    direct.Start(Bus());
    TARKEL_HANDLE local = Tarkel_CommOpen(direct.SlavePath().c_str());
    ASSERT_NE(local, nullptr);
    const std::vector<CallOutcome> expected = EveryCall(local, direct);
    Tarkel_CommClose(local);
    direct.Stop();

    Open(Url());
    const std::vector<CallOutcome> outcomes = EveryCall(h_, sim_);
    EXPECT_EQ(outcomes, expected);
    for (const CallOutcome& c : expected) {
        if (c.call.find('.') != std::string::npos) continue;  // an output of the call before
        EXPECT_TRUE(c.result == TARKEL_OK || c.result >= TARKEL_ERR_DEVICE) << c << ": the call reached the device";
    }
}

// Requests whose CRC holds 0xFF, and an answer whose length, data and CRC
// hold it: a Telnet line escapes it both ways, and nothing may be lost.
TEST_P(ThroughSer2net, FramesWith0xFFPassUnharmed) {
    const proto::CommandInfo& status = *proto::FindCommand(proto::ToByte(proto::Command::QueryState));
    int crcWith0xFF = 0;
    for (int sequence = 0; sequence < 256; ++sequence) {
        const auto frame = proto::EncodeFrame(
            proto::kRequestStart, {0, static_cast<std::uint8_t>(sequence), proto::ToByte(status.command), {}});
        crcWith0xFF += frame[frame.size() - 1] == 0xFF || frame[frame.size() - 2] == 0xFF;
    }
    ASSERT_GT(crcWith0xFF, 0) << "the walk of sequence numbers covers CRCs with 0xFF";
    Open(Url());
    for (int i = 0; i < 256; ++i) {
        StatusBlock block{};
        ASSERT_EQ(Tarkel_QueryState(h_, 0, &block, nullptr), TARKEL_OK) << "sequence " << i;
    }
    // 254 data bytes: the answer's length field is 0x00FF; half the bytes are 0xFF.
    std::string barcode;
    for (int i = 0; i < 254; ++i) barcode += static_cast<char>(i % 2 ? 0xFF : 0x41 + i % 26);
    ASSERT_EQ(sim_.InsertCard(0, sim::CardSide::Rear, sim::Card{sim::BarcodeKind::OneD, barcode}),
              sim::InsertResult::Accepted);
    char data[TARKEL_BARCODE_SIZE] = {};
    int length = 0;
    unsigned char reply[TARKEL_REPLY_SIZE] = {};
    TraceFolder trace;
    ASSERT_EQ(Tarkel_ReadBarcode(h_, 0, data, &length, reply), TARKEL_OK) << trace.Lines("addr=0").back();
    EXPECT_EQ(std::string(data, static_cast<std::size_t>(length)), barcode);
}

// 40 ms of round trip in front of ser2net, with a device turnaround budget
// of 20 ms: a round trip left out of the answer deadlines makes every device
// absent. RFC 2217 measures it; raw TCP is told (its handshake is answered by
// the relay's host, not by the far end).
TEST_P(ThroughSer2net, ARoundTripOf40MsCostsNoAnswer) {
    test::ScopedEnv shortTurnaround("TARKEL_TURNAROUND_MS", "20");
    const std::uint16_t target = GetParam() == NetworkKind::Rfc2217 ? ser2net_->Rfc2217Port() : ser2net_->TcpPort();
    DelayRelay relay(target, std::chrono::milliseconds(20));
    const std::string url = GetParam() == NetworkKind::Rfc2217 ? Url(relay.Port()) : Url(relay.Port()) + "?latency=40";
    TraceFolder trace;
    Open(url, 115200);
    const std::string opened = trace.LastOpen();
    EXPECT_NE(opened.find(GetParam() == NetworkKind::Rfc2217 ? "(measured)" : "round trip 40.0 ms (given)"),
              std::string::npos)
        << opened;
    EXPECT_EQ(Probe(), kDevices);
    int failures = 0;
    for (int i = 0; i < 30; ++i) {
        StatusBlock block{};
        failures += Tarkel_QueryState(h_, kDevices[i % kDevices.size()], &block, nullptr) != TARKEL_OK;
    }
    EXPECT_EQ(failures, 0);
}

// A round trip of 80 ms +- 70 ms, each chunk held at random, and a device
// turnaround budget of 20 ms: deadlines fixed at the open's round trip lose
// about one answer in six (the round trips beyond it and the budget); the
// deadlines that follow the round trip's variation lose none once they have
// seen a few answers.
TEST_P(ThroughSer2net, AJitteryRoundTripCostsNoAnswer) {
    constexpr int kWarmUp = 20;  // answers the deadlines learn from before the count
    constexpr int kCounted = 200;
    test::ScopedEnv shortTurnaround("TARKEL_TURNAROUND_MS", "20");
    const std::uint16_t target = GetParam() == NetworkKind::Rfc2217 ? ser2net_->Rfc2217Port() : ser2net_->TcpPort();
    DelayRelay relay(target, std::chrono::milliseconds(40), std::chrono::milliseconds(35));
    const std::string url = GetParam() == NetworkKind::Rfc2217 ? Url(relay.Port()) : Url(relay.Port()) + "?latency=80";
    TraceFolder trace;
    Open(url, 115200);
    int failures = 0;
    for (int i = 0; i < kWarmUp + kCounted; ++i) {
        StatusBlock block{};
        const int result = Tarkel_QueryState(h_, kDevices[i % kDevices.size()], &block, nullptr);
        failures += i >= kWarmUp && result != TARKEL_OK;
    }
    EXPECT_EQ(failures, 0) << trace.LastOpen() << "\n"
                           << [&] {
                                  std::string failed;
                                  for (const std::string& line : trace.Lines("cmd=QUERY_STATE"))
                                      if (line.find("result=OK") == std::string::npos) failed += line + "\n";
                                  return failed;
                              }();
}

INSTANTIATE_TEST_SUITE_P(BothKinds, ThroughSer2net, ::testing::Values(NetworkKind::Rfc2217, NetworkKind::RawTcp), Name);

// Each kind of port aimed at ser2net's other accepter fails its open with the
// reason: tcp:// meets the Telnet server's negotiation at once and names the
// rfc2217:// URL, rfc2217:// hears no negotiation from the raw one.
TEST_P(ThroughSer2net, TheOtherAcceptersPortFailsWithItsReason) {
    const bool raw = GetParam() == NetworkKind::RawTcp;
    const std::string url = Url(raw ? ser2net_->Rfc2217Port() : ser2net_->TcpPort()) + "?timeout=600";
    TraceFolder trace;
    TARKEL_HANDLE h = Tarkel_CommOpen(url.c_str());
    EXPECT_EQ(h, nullptr) << url;
    if (h) Tarkel_CommClose(h);
    const std::string reason =
        raw ? "it is an RFC 2217 port, rfc2217://127.0.0.1:" + std::to_string(ser2net_->Rfc2217Port())
            : "no Telnet negotiation from the server within 600 ms";
    EXPECT_NE(trace.LastOpen().find(reason), std::string::npos) << trace.LastOpen();
}

// The rate a port opens at reaches the line behind ser2net, and the bus
// answers at it.
TEST(ThroughSer2netRfc2217, TheRateReachesThePseudoTerminal) {
    sim::BusSimulator sim;
    sim.Start(Bus());
    Ser2net ser2net(sim.SlavePath());
    ASSERT_TRUE(ser2net.Start()) << ser2net.Log();
    const int line = ::open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(line, 0);
    for (int baud : {19200, 115200, 2400, 9600}) {
        TARKEL_HANDLE h = Tarkel_CommOpenWithBaud(ser2net.Rfc2217Url().c_str(), baud);
        ASSERT_NE(h, nullptr) << baud;
        termios mode{};
        ASSERT_EQ(::tcgetattr(line, &mode), 0);
        EXPECT_EQ(bus::BaudOfPosixSpeed(::cfgetospeed(&mode)), baud);
        EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << baud;
        EXPECT_EQ(mode.c_cflag & (PARENB | CSTOPB), 0u) << baud;
        StatusBlock block{};
        EXPECT_EQ(Tarkel_QueryState(h, 0, &block, nullptr), TARKEL_OK) << baud;
        Tarkel_CommClose(h);
    }
    ::close(line);
    ser2net.Stop();
    sim.Stop();
}

// ser2net stopped (SIGSTOP) with the connection open: on RFC 2217 the first
// call after the stop is port gone within a bound (no answer, and no reply
// to a Telnet timing mark), and stays so when ser2net runs again; an address
// without a device while ser2net runs is no answer and the port stays. Raw
// TCP has no such check: a stopped server is no answer there.
TEST(ThroughSer2netHung, AStoppedServerIsPortGoneASilentDeviceIsNot) {
    constexpr int kAbsent = 5;
    // The check waits 250 ms at least; the call's own deadline is the tests'
    // turnaround (300 ms). A hang would take far longer.
    constexpr auto kBound = std::chrono::seconds(5);
    struct Case {
        NetworkKind kind;
        int afterStop;  // what the call after the stop returns
    };
    for (const Case& c :
         {Case{NetworkKind::Rfc2217, TARKEL_ERR_PORT_GONE}, Case{NetworkKind::RawTcp, TARKEL_ERR_NO_ANSWER}}) {
        sim::BusSimulator sim;
        sim.Start(Bus());
        Ser2net ser2net(sim.SlavePath());
        ASSERT_TRUE(ser2net.Start()) << ser2net.Log();
        TraceFolder trace;
        const std::string url = c.kind == NetworkKind::Rfc2217 ? ser2net.Rfc2217Url() : ser2net.TcpUrl();
        TARKEL_HANDLE h = Tarkel_CommOpen(url.c_str());
        ASSERT_NE(h, nullptr) << url << "\n" << ser2net.Log();
        StatusBlock block{};
        EXPECT_EQ(Tarkel_QueryState(h, kAbsent, &block, nullptr), TARKEL_ERR_NO_ANSWER) << url;
        EXPECT_EQ(Tarkel_QueryState(h, kCardDevice, &block, nullptr), TARKEL_OK) << url << ": the port stayed";

        ser2net.Pause();
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(Tarkel_QueryState(h, kCardDevice, &block, nullptr), c.afterStop) << url;
        EXPECT_LT(Clock::now() - start, kBound) << url;
        ser2net.Resume();
        if (c.afterStop == TARKEL_ERR_PORT_GONE) {
            const std::vector<std::string> gone = trace.Lines("result=PORT_GONE");
            ASSERT_FALSE(gone.empty());
            EXPECT_NE(gone.front().find("timing mark"), std::string::npos) << gone.front();
            EXPECT_EQ(Tarkel_QueryState(h, kCardDevice, &block, nullptr), TARKEL_ERR_PORT_GONE) << "gone earlier";
        }
        Tarkel_CommClose(h);
        ser2net.Stop();
        sim.Stop();
    }
}

}  // namespace
}  // namespace tarkel::network_test
