// The simulator on a real pseudo-terminal: publishing and removing its port
// link, serving raw requests, and its control channel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "bus_simulator.h"
#include "control_channel.h"
#include "pty_test_support.h"
#include "sim_test_support.h"

namespace tarkel::sim::testing {
namespace {

namespace fs = std::filesystem;

SimOptions Options(std::vector<std::uint8_t> devices, unsigned comNumber = 0) {
    SimOptions options;
    options.bus.devices = std::move(devices);
    options.line.comNumber = comNumber;
    return options;
}

bool LinkExists(const fs::path& link) { return fs::exists(fs::symlink_status(link)); }

TEST(SimulatorLine, PublishesItsPtyAsComNInTheDefaultPortDirectoryAndRemovesItOnStop) {
    TempDir temp;
    const fs::path directory = temp.Path() / "not" / "there" / "yet";
    ScopedEnv env("TARKEL_PORT_DIR", directory.string());
    BusSimulator sim;
    sim.Start(Options({0}, 7));

    const fs::path link = directory / "COM7";
    EXPECT_EQ(sim.PortName(), "COM7");
    EXPECT_EQ(sim.LinkPath(), link);
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), sim.SlavePath());
    const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(::isatty(fd));
    ::close(fd);

    sim.Stop();
    EXPECT_FALSE(LinkExists(link));
    EXPECT_EQ(sim.SlavePath(), "");
    EXPECT_FALSE(sim.Running());
}

TEST(SimulatorLine, RefusesATakenNameReplacesADanglingLinkAndOnlyRemovesItsOwnLink) {
    TempDir temp;
    SimOptions options = Options({0}, 3);
    options.line.portDir = temp.Path();

    std::ofstream(temp.Path() / "COM3") << "someone else's";
    BusSimulator first;
    EXPECT_THROW(first.Start(options), std::runtime_error);
    EXPECT_FALSE(first.Running());
    EXPECT_TRUE(fs::is_regular_file(temp.Path() / "COM3"));

    options.line.comNumber = 4;
    fs::create_symlink(temp.Path() / "gone", temp.Path() / "COM4");
    first.Start(options);
    EXPECT_EQ(fs::read_symlink(temp.Path() / "COM4"), first.SlavePath());

    BusSimulator second;
    EXPECT_THROW(second.Start(options), std::runtime_error) << "COM4 is in use";
    options.line.replaceLink = true;
    second.Start(options);
    first.Stop();
    EXPECT_EQ(fs::read_symlink(temp.Path() / "COM4"), second.SlavePath()) << "the first left the second's link";
    second.Stop();
    EXPECT_FALSE(LinkExists(temp.Path() / "COM4"));
}

TEST(SimulatorLine, AnswersRawRequestsAfterGarbageAndKeepsTheLineAcrossHostReopens) {
    BusSimulator sim;
    sim.Start(Options({1}));
    ASSERT_EQ(sim.InsertCard(1, CardSide::Front, Card{BarcodeKind::Qr, "Q-1"}), InsertResult::Accepted);
    for (int session = 0; session < 2; ++session) {
        RawHost host(sim.SlavePath());
        ASSERT_TRUE(host.Open());
        std::vector<std::uint8_t> bytes{0x00, proto::kRequestStart, 0xFF};
        const auto request = proto::EncodeFrame(proto::kRequestStart, {1, 9, Code(Command::ReadBarcode), {}});
        bytes.insert(bytes.end(), request.begin(), request.end());
        ASSERT_TRUE(host.Send(bytes));
        const auto answer = host.Receive();
        ASSERT_TRUE(answer) << "session " << session;
        EXPECT_EQ(answer->address, 1);
        EXPECT_EQ(answer->sequence, 9);
        EXPECT_EQ(answer->data, (Bytes{0x00, 'Q', '-', '1'}));
    }
    const SimRecord record = sim.Record();
    EXPECT_EQ(record.discardedBytes, 6u);
    EXPECT_EQ(record.addresses[1].commands.at(Code(Command::ReadBarcode)).ok, 2u);
}

TEST(SimulatorLine, ControlMethodsWithoutARunningBusFindNoDevice) {
    BusSimulator sim;
    EXPECT_EQ(sim.InsertCard(0, CardSide::Front), InsertResult::NoDevice);
    EXPECT_FALSE(sim.SetMachineFault(0, true));
    EXPECT_FALSE(sim.Device(0));
    EXPECT_EQ(sim.Record().ToText(), "discarded bytes=0\n");
}

struct ControlStep {
    const char* line;
    const char* expect;  // a part of the reply
    bool quit = false;
};

TEST(SimulatorControl, LinesChangeAndShowTheDevices) {
    BusSimulator sim;
    sim.Start(Options({0, 5}));
    const ControlStep steps[] = {
        {"", ""},
        {"show", "address 5 (started at 5): card NONE"},
        {"insert 5 front qr HELLO THERE", "card READ QR \"HELLO THERE\""},
        {"insert 5 rear", "refused: a card is already in the channel"},
        {"insert 0 rear", "address 0 (started at 0): card READ 1D \"69"},
        {"insert 9 front", "insert 9: no device at that address"},
        {"insert 0 sideways", "error: usage: insert"},
        {"insert 0 front purple", "error: the card kind"},
        {"fault 5 on", "machine FAULT, status 02 31 30 31 30 00"},
        {"fault 5 off", "machine normal"},
        {"silent 0 on", ", silent"},
        {"fault 7 on", "error: no device at address 7"},
        {"show 16", "error: usage: show [A]"},
        {"record json", "{\"addresses\":[{\"address\":0,\"device\":true"},
        {"record", "address 5 cards fed=0 entered=1 refused=1"},
        {"dance", "error: unknown command 'dance'"},
        {"quit", "bye", true},
    };
    for (const ControlStep& step : steps) {
        const ControlReply reply = ExecuteControl(sim, step.line);
        EXPECT_NE(reply.text.find(step.expect), std::string::npos) << step.line << " -> " << reply.text;
        EXPECT_EQ(reply.quit, step.quit) << step.line;
    }
    EXPECT_TRUE(sim.Device(0)->silent);
}

}  // namespace
}  // namespace tarkel::sim::testing
