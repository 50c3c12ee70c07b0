// The simulator on a real pseudo-terminal: publishing and removing its port
// link, serving raw requests, and its control channel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "bus_simulator.h"
#include "control_channel.h"
#include "pty_test_support.h"
#include "sim_test_support.h"

namespace tarkel::sim::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

SimOptions Options(std::vector<std::uint8_t> devices, unsigned comNumber = 0) {
    SimOptions options;
    options.bus.devices = std::move(devices);
    options.line.comNumber = comNumber;
    return options;
}

// symlink_status looks at the link itself, so a link whose target is gone still counts as
// existing. Following it would report a leftover dangling link as removed.
bool LinkExists(const fs::path& link) { return fs::exists(fs::symlink_status(link)); }

TEST(SimulatorLine, PublishesItsPtyAsComNInTheDefaultPortDirectoryAndRemovesItOnStop) {
    TempDir temp;
    const fs::path directory = temp.Path() / "not" / "there" / "yet";
    // Set before Start, since the options give no portDir and the directory has to come from the
    // environment.
    ScopedEnv env("TARKEL_PORT_DIR", directory.string());
    BusSimulator sim;
    sim.Start(Options({0}, 7));

    const fs::path link = directory / "COM7";
    EXPECT_EQ(sim.PortName(), "COM7");
    EXPECT_EQ(sim.LinkPath(), link);
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), sim.SlavePath());
    // O_NOCTTY keeps the opened terminal from becoming the test process's controlling terminal.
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
    // The target is never created, so the link dangles. Start takes such a name over even with
    // replaceLink unset, while the regular file above and the live link below make it throw.
    fs::create_symlink(temp.Path() / "gone", temp.Path() / "COM4");
    first.Start(options);
    EXPECT_EQ(fs::read_symlink(temp.Path() / "COM4"), first.SlavePath());

    BusSimulator second;
    EXPECT_THROW(second.Start(options), std::runtime_error) << "COM4 is in use";
    options.line.replaceLink = true;
    second.Start(options);
    // By now COM4 points at the second simulator's terminal. Stop has to check where the link
    // leads before removing it; going by the name alone would cut off the simulator that is still
    // running.
    first.Stop();
    EXPECT_EQ(fs::read_symlink(temp.Path() / "COM4"), second.SlavePath()) << "the first left the second's link";
    second.Stop();
    EXPECT_FALSE(LinkExists(temp.Path() / "COM4"));
}

TEST(SimulatorLine, AnswersRawRequestsAfterGarbageAndKeepsTheLineAcrossHostReopens) {
    BusSimulator sim;
    sim.Start(Options({1}));
    ASSERT_EQ(sim.InsertCard(1, CardSide::Front, Card{BarcodeKind::Qr, "Q-1"}), InsertResult::Accepted);
    // Each pass opens its own host end and drops it at the end of the loop body, while the
    // simulator runs on. The second pass fails if closing the first host ends the line.
    for (int session = 0; session < 2; ++session) {
        RawHost host(sim.SlavePath());
        ASSERT_TRUE(host.Open());
        // The stray start byte opens a frame that 0xFF does not continue, so the simulator has to
        // drop it and still find the real request right behind.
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
    // Three garbage bytes in each of two sessions, 3 * 2 = 6; the counts add up across reopens, as
    // the two successful reads below do.
    EXPECT_EQ(record.discardedBytes, 6u);
    EXPECT_EQ(record.addresses[1].commands.at(Code(Command::ReadBarcode)).ok, 2u);
}

TEST(SimulatorLine, EchoHandsEveryByteBackBeforeTheAnswer) {
    SimOptions options = Options({1});
    options.line.echo = true;
    BusSimulator sim;
    sim.Start(options);
    RawHost host(sim.SlavePath());
    ASSERT_TRUE(host.Open());
    std::vector<std::uint8_t> sent{0x00, proto::kAnswerStart, 0xFF};  // garbage is heard back as well
    const auto request = proto::EncodeFrame(proto::kRequestStart, {1, 4, Code(Command::QueryState), {}});
    sent.insert(sent.end(), request.begin(), request.end());
    ASSERT_TRUE(host.Send(sent));
    // The echo is taken off as raw bytes first, garbage included, so that Receive() starts at the
    // answer and not at the echoed request.
    EXPECT_EQ(host.ReceiveBytes(sent.size()), sent);
    const auto answer = host.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->sequence, 4);
    EXPECT_EQ(sim.Record().addresses[1].commands.at(Code(Command::QueryState)).ok, 1u);
}

// The adapter's echo does not wait for a slow device: a request sent while a
// device takes its time is heard back before that device's answer, and is
// answered after it.
TEST(SimulatorLine, EchoDoesNotWaitForASlowDevice) {
    SimOptions options = Options({1, 2});
    options.line.echo = true;
    options.bus.faults.slow = std::chrono::milliseconds(300);
    BusSimulator sim;
    sim.Start(options);
    RawHost host(sim.SlavePath());
    ASSERT_TRUE(host.Open());
    const auto first = proto::EncodeFrame(proto::kRequestStart, {1, 4, Code(Command::QueryState), {}});
    const auto second = proto::EncodeFrame(proto::kRequestStart, {2, 5, Code(Command::QueryState), {}});
    ASSERT_TRUE(host.Send(first));
    EXPECT_EQ(host.ReceiveBytes(first.size()), first);
    ASSERT_TRUE(host.Send(second));  // well within the first answer's 300 ms
    // ReceiveBytes takes just the next bytes on the line. If the echo waited for the device, the
    // first answer would arrive here in place of the second request's echo and the comparison
    // would fail.
    EXPECT_EQ(host.ReceiveBytes(second.size()), second) << "the echo came only after the slow answer";
    for (const std::uint8_t sequence : {4, 5}) {
        const auto answer = host.Receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->sequence, sequence);
    }
    EXPECT_EQ(sim.Record().addresses[2].commands.at(Code(Command::QueryState)).ok, 1u);
}

TEST(SimulatorLine, ControlMethodsWithoutARunningBusFindNoDevice) {
    // Start is never called. The methods report this through their return values and throw
    // nothing, and the empty record still prints its discard line.
    BusSimulator sim;
    EXPECT_EQ(sim.InsertCard(0, CardSide::Front), InsertResult::NoDevice);
    EXPECT_FALSE(sim.SetMachineFault(0, true));
    EXPECT_FALSE(sim.Device(0));
    EXPECT_FALSE(sim.Unplug(1s));
    EXPECT_FALSE(sim.Plugged());
    EXPECT_FALSE(sim.WaitPlugged(10ms));
    EXPECT_EQ(sim.Record().ToText(), "discarded bytes=0\n");
}

// Line events as the serving thread reports them.
class EventLog {
public:
    void Attach(BusSimulator& sim) {
        sim.SetLineObserver([this](const LineEvent& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
            changed_.notify_all();
        });
    }
    // The events so far, once there are at least `count` (or after five seconds).
    std::vector<LineEvent> Wait(std::size_t count) {
        // The predicate is tested before the first sleep, so events that came earlier return at
        // once. The list is copied under the lock, out of reach of later events. A timeout shows
        // only as a list shorter than count, so callers check the size before indexing.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return events_.size() >= count; });
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<LineEvent> events_;
};

// Asks device `address` for its barcode over a fresh host end of `path`.
std::optional<std::string> BarcodeOver(const std::string& path, std::uint8_t address) {
    // nullopt stands for no usable answer: the port did not open, the send failed, nothing came
    // back or the data was empty. An empty string means the device did answer, with no text.
    RawHost host(path);
    if (!host.Open() ||
        !host.Send(proto::EncodeFrame(proto::kRequestStart, {address, 1, Code(Command::ReadBarcode), {}})))
        return std::nullopt;
    const auto answer = host.Receive();
    if (!answer || answer->data.empty()) return std::nullopt;
    // The text starts after one leading byte: data 00 'K' '1' gives "K1", and data of one byte
    // gives an empty string.
    return std::string(answer->data.begin() + 1, answer->data.end());
}

class SimulatorUnplug : public ::testing::Test {
protected:
    void SetUp() override {
        options_ = Options({1}, 7);
        options_.line.portDir = temp_.Path();
        events_.Attach(sim_);
    }

    TempDir temp_;
    // Built from temp_, so temp_ has to stay declared above it. COM7 matches the number 7 given to
    // Options in SetUp.
    fs::path link_ = temp_.Path() / "COM7";
    SimOptions options_;
    BusSimulator sim_;
    EventLog events_;
};

TEST_F(SimulatorUnplug, PullsTheLineAndPublishesANewOneUnderTheSameNameWithTheDevicesKept) {
    sim_.Start(options_);
    ASSERT_EQ(sim_.InsertCard(1, CardSide::Front, Card{BarcodeKind::OneD, "KEEP-1"}), InsertResult::Accepted);
    RawHost host(link_.string());
    ASSERT_TRUE(host.Open());
    const std::string firstSlave = sim_.SlavePath();
    EXPECT_TRUE(sim_.Plugged());

    // Taken before Unplug, so the measured span covers the whole 400 ms; a start taken after the
    // call could come out short.
    const auto pulledAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(sim_.Unplug(400ms));
    EXPECT_FALSE(sim_.Plugged());
    EXPECT_FALSE(LinkExists(link_)) << "the link goes with the line";
    EXPECT_EQ(sim_.SlavePath(), "");
    EXPECT_EQ(sim_.LinkPath(), fs::path());
    EXPECT_EQ(sim_.PortName(), "COM7") << "the name stays the simulator's";
    EXPECT_TRUE(host.HungUp()) << "an open port hangs up as a pulled adapter does";

    ASSERT_TRUE(sim_.WaitPlugged(kReplugWait));
    EXPECT_GE(std::chrono::steady_clock::now() - pulledAt, 400ms);
    ASSERT_TRUE(fs::is_symlink(link_));
    EXPECT_EQ(fs::read_symlink(link_), sim_.SlavePath());
    EXPECT_EQ(sim_.LinkPath(), link_);
    EXPECT_EQ(BarcodeOver(link_.string(), 1), "KEEP-1") << "the device still holds its card";
    EXPECT_EQ(sim_.Record().unplugs, 1u);

    const std::vector<LineEvent> events = events_.Wait(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].plugged);
    EXPECT_TRUE(events[1].plugged);
    EXPECT_EQ(events[1].slavePath, sim_.SlavePath());
    EXPECT_FALSE(firstSlave.empty());

    sim_.Stop();
    EXPECT_FALSE(LinkExists(link_));
    EXPECT_EQ(sim_.Record().unplugs, 1u) << "the record outlives the run";
}

TEST_F(SimulatorUnplug, ReplugEndsItEarlyALaterUnplugMovesTheComebackAndStopEndsIt) {
    sim_.Start(options_);
    sim_.Replug();  // plugged: nothing to do
    EXPECT_TRUE(sim_.Plugged());

    ASSERT_TRUE(sim_.Unplug(1h));
    sim_.Replug();
    EXPECT_TRUE(sim_.WaitPlugged(kReplugWait)) << "back at once, not in an hour";

    ASSERT_TRUE(sim_.Unplug(1h));
    EXPECT_FALSE(sim_.WaitPlugged(50ms));
    ASSERT_TRUE(sim_.Unplug(200ms)) << "while unplugged: comes back 200 ms from now";
    EXPECT_TRUE(sim_.WaitPlugged(kReplugWait));
    // The device was given no card, so an empty string is the right answer; nullopt would mean
    // that nobody served the new line.
    EXPECT_EQ(BarcodeOver(link_.string(), 1), "") << "and serves";

    ASSERT_TRUE(sim_.Unplug(1h));
    const auto stopAt = std::chrono::steady_clock::now();
    sim_.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 1min) << "Stop does not wait out the unplug";
    EXPECT_FALSE(sim_.Running());
    EXPECT_FALSE(LinkExists(link_));
    EXPECT_FALSE(sim_.Plugged());
    // Four calls to Unplug succeeded but three count: the 200 ms one met a line already down and
    // moved its comeback without a new pull.
    EXPECT_EQ(sim_.Record().unplugs, 3u);
    EXPECT_FALSE(sim_.Unplug(1s)) << "not running";
}

TEST_F(SimulatorUnplug, UnplugEveryPullsTheLineAgainAndAgain) {
    options_.line.unplugEvery = {150ms, 100ms};
    sim_.Start(options_);
    // Four events are two full rounds, which is where the minimum of 2 unplugs below comes from.
    // The list may be longer, so the check runs over its real size: even indexes are pulls, odd
    // ones comebacks.
    const std::vector<LineEvent> events = events_.Wait(4);
    ASSERT_GE(events.size(), 4u);
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].plugged, i % 2 == 1) << i;
    ASSERT_TRUE(sim_.WaitPlugged(kReplugWait));
    EXPECT_GE(sim_.Record().unplugs, 2u);
}

TEST_F(SimulatorUnplug, ANameTakenMeanwhileIsWaitedFor) {
    sim_.Start(options_);
    ASSERT_TRUE(sim_.Unplug(100ms));
    std::ofstream(link_) << "someone else's";
    // 400 ms outlasts the 100 ms unplug, so a line still down at this point is held back by the
    // taken name and not by the time.
    EXPECT_FALSE(sim_.WaitPlugged(400ms)) << "another's COM7 is left alone";
    EXPECT_TRUE(fs::is_regular_file(link_));
    fs::remove(link_);
    EXPECT_TRUE(sim_.WaitPlugged(kReplugWait)) << "published once the name is free";
    EXPECT_TRUE(fs::is_symlink(link_));
}

struct ControlStep {
    const char* line;
    const char* expect;  // a part of the reply
    bool quit = false;
};

TEST(SimulatorControl, LinesChangeAndShowTheDevices) {
    BusSimulator sim;
    sim.Start(Options({0, 5}));
    // The steps share one simulator and build on each other: the card from the front insert makes
    // the rear insert at 5 refused, and record later counts both as entered=1 refused=1. Address 9
    // is accepted but has no device, while 16 is rejected as usage.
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
        {"unplug", "error: usage: unplug SECONDS"},
        {"unplug 0", "error: usage: unplug SECONDS"},
        {"unplug 0.05", "unplugged the line for 0.05 s"},
        {"quit", "bye", true},
    };
    for (const ControlStep& step : steps) {
        const ControlReply reply = ExecuteControl(sim, step.line);
        // An empty expect is found at position 0 of any reply, so the first row checks only that a
        // blank line does not quit.
        EXPECT_NE(reply.text.find(step.expect), std::string::npos) << step.line << " -> " << reply.text;
        EXPECT_EQ(reply.quit, step.quit) << step.line;
    }
    EXPECT_TRUE(sim.Device(0)->silent);
}

}  // namespace
}  // namespace tarkel::sim::testing
