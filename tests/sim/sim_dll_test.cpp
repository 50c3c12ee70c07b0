// The twenty calls of the device library against the in-process simulator,
// over a real pseudo-terminal opened by its COMn name.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "bus_simulator.h"
#include "pty_test_support.h"
#include "sim_test_support.h"
#include "tarkel_dll.h"

namespace tarkel::sim::testing {
namespace {

namespace fs = std::filesystem;

// Calls the device library as a host program would and checks its results against a simulator
// running in the same process. The fixture prepares the options, a test adjusts them if it needs
// to, and Open then starts the simulator and opens its line by name. Requests and answers travel
// over that line, while cards, faults and unplugging are applied to the simulator directly. A
// refusal by the device reaches the host as TARKEL_ERR_DEVICE plus the status byte, which is how
// the expected refusals are written. The last tests add echo, noise, slow answers and a port that
// disappears.
constexpr int kDevice(Status status) { return TARKEL_ERR_DEVICE + static_cast<int>(status); }

class LibraryOnSimulator : public ::testing::Test {
protected:
    // Only fills in the options. Starting is left to Open, so a test can still change them; a
    // change made after Open comes too late for the Start call.
    void SetUp() override {
        // Other addresses have no device, and the tests use 4 and 9 as absent ones.
        options_.bus.devices = {0, 3, 12};
        options_.bus.firmware = "TKS-SIM 2.0 (test)";
        options_.line.comNumber = 7;
        options_.line.portDir = temp_.Path() / "ports";
    }

    // The handle is closed while the simulator still runs, and closing must succeed. A test that
    // closes h_ itself therefore has to put another open handle in its place.
    void TearDown() override {
        if (h_ != nullptr) {
            EXPECT_EQ(Tarkel_CommClose(h_), TARKEL_OK);
        }
        sim_.Stop();
    }

    // Starts the simulator and opens its line through the port directory.
    void Open(int baud = TARKEL_DEFAULT_BAUD) {
        // The simulator has to run first, because it publishes the port that the next line opens.
        sim_.Start(options_);
        // Uses both opening calls, and the lower-case name shows that case doesn't matter.
        h_ = baud == TARKEL_DEFAULT_BAUD ? Tarkel_CommOpen("COM7") : Tarkel_CommOpenWithBaud("com7", baud);
        ASSERT_NE(h_, nullptr);
    }

    // Puts the library's named fields back into the order of the device's status block, so a test
    // can compare all six at once. It uses EXPECT because the fatal ASSERT checks only work in
    // functions that return void.
    StatusBlock6 Query(int address) {
        StatusBlock block{};
        EXPECT_EQ(Tarkel_QueryState(h_, address, &block, reply_), TARKEL_OK) << "address " << address;
        return {block.sensors,      block.cardInPosition, block.enterCardState,
                block.machineState, block.cardPosition,   block.autoEjectTime};
    }

    // Works on the simulator, not through the library: it stands for a person or a feeder pushing
    // in a card.
    void Insert(std::uint8_t address, Card card, CardSide side = CardSide::Front) {
        ASSERT_EQ(sim_.InsertCard(address, side, std::move(card)), InsertResult::Accepted);
    }

    // Has to stay ahead of portDir_, whose initialiser uses its path. Members are destroyed in
    // reverse order, so the folder outlives the variable that points into it.
    TempDir temp_;
    // Names the same folder as options_.line.portDir, which is how the library finds the
    // simulator's COM7.
    ScopedEnv portDir_{"TARKEL_PORT_DIR", (temp_.Path() / "ports").string()};
    SimOptions options_;
    BusSimulator sim_;
    TARKEL_HANDLE h_ = nullptr;
    // Shared by all calls that want a reply buffer; the tests here don't look at its content.
    unsigned char reply_[TARKEL_REPLY_SIZE] = {};
};

TEST_F(LibraryOnSimulator, OpenByNameResetWithVersionAndOneOpenAtATime) {
    Open(115200);
    char version[TARKEL_VERSION_SIZE] = {};
    ASSERT_EQ(Tarkel_Reset(h_, 12, version, reply_), TARKEL_OK);
    // The text comes from options_.bus.firmware, so it has made the whole trip from the simulator
    // to the caller.
    EXPECT_STREQ(version, "TKS-SIM 2.0 (test)");
    EXPECT_EQ(Tarkel_CommOpen("COM7"), nullptr) << "the port is in use";
    EXPECT_EQ(Tarkel_Reset(h_, 9, version, reply_), TARKEL_ERR_NO_ANSWER) << "no device at 9";

    EXPECT_EQ(Tarkel_CommClose(h_), TARKEL_OK);
    // Closing a handle a second time has to be reported as an error.
    EXPECT_NE(Tarkel_CommClose(h_), TARKEL_OK);
    // Stored in h_ so that TearDown closes the new handle; the old one is already closed.
    h_ = Tarkel_CommOpen(sim_.SlavePath().c_str());
    ASSERT_NE(h_, nullptr) << "reopened by its path";
    EXPECT_EQ(Tarkel_Reset(h_, 0, version, reply_), TARKEL_OK);
}

TEST_F(LibraryOnSimulator, QueryStateShowsWhatTheSettingCallsSet) {
    Open();
    EXPECT_EQ(Query(3), (StatusBlock6{0x00, '0', '0', '0', '0', 0}));
    EXPECT_EQ(Tarkel_SetCardTerminationPos(h_, 3, TARKEL_TERM_REAR, reply_), TARKEL_OK);
    EXPECT_EQ(Tarkel_EnableWork(h_, 3, TARKEL_ENTRY_FORBID, reply_), TARKEL_OK);
    EXPECT_EQ(Tarkel_SetAutoEjectTime(h_, 3, 59, reply_), TARKEL_OK);
    // Each of the three calls shows up in its own place: entry forbidden as the third value,
    // termination at the rear as the fifth, and 59 as the last.
    EXPECT_EQ(Query(3), (StatusBlock6{0x00, '0', '1', '0', '1', 59}));
    EXPECT_EQ(sim_.InsertCard(3, CardSide::Front), InsertResult::EntryForbidden);

    EXPECT_EQ(Tarkel_EnableWork(h_, 3, TARKEL_ENTRY_ALLOW, reply_), TARKEL_OK);
    EXPECT_EQ(Tarkel_SetCardTerminationPos(h_, 3, TARKEL_TERM_PRINT, reply_), TARKEL_OK);
    Insert(3, Card{});
    // The card ran straight to print position 1, 0x06, because of the new termination setting, and
    // the eject time set earlier is still there.
    EXPECT_EQ(Query(3), (StatusBlock6{0x06, '1', '0', '0', '2', 59}));
    EXPECT_EQ(Query(0), (StatusBlock6{0x00, '0', '0', '0', '0', 0})) << "other devices keep their settings";

    // 60 is one above the highest eject time. The check only asks for some error, so it doesn't
    // matter whether the library or the device refuses the value.
    EXPECT_NE(Tarkel_SetAutoEjectTime(h_, 3, 60, reply_), TARKEL_OK);
    EXPECT_NE(Tarkel_SetCardTerminationPos(h_, 3, 0x33, reply_), TARKEL_OK);
    sim_.SetMachineFault(3, true);
    // Index 3 is the fault digit. The query itself still succeeds during a machine fault.
    EXPECT_EQ(Query(3)[3], '1');
}

TEST_F(LibraryOnSimulator, CardMovesEjectAndRetainWithTheCounter) {
    Open();
    Insert(0, Card{});
    struct Move {
        const char* name;
        // A closure hides that some of these calls take a reply buffer and Tarkel_MoveCard
        // doesn't.
        std::function<int()> call;
        std::uint8_t sensors;
        std::uint8_t inPosition;
    };
    // One card goes through all the rows, so their order matters: "out" empties the channel and
    // must be last. Print 2 and rear both read 0x04, and the front clamp between them makes sure
    // that the second reading comes from a new move.
    const Move moves[] = {
        {"scan", [&] { return Tarkel_MoveCard(h_, 0, TARKEL_MOVE_SCAN); }, 0x03, '1'},
        {"print 1", [&] { return Tarkel_MoveCard(h_, 0, TARKEL_MOVE_PRINT1); }, 0x06, '1'},
        {"print 2", [&] { return Tarkel_MoveCard(h_, 0, TARKEL_MOVE_PRINT2); }, 0x04, '1'},
        {"front", [&] { return Tarkel_EjectCardFront(h_, 0, reply_); }, 0x01, '1'},
        {"rear", [&] { return Tarkel_CaptureCardBack(h_, 0, reply_); }, 0x04, '1'},
        {"out", [&] { return Tarkel_EjectCardOut(h_, 0, reply_); }, 0x00, '0'},
    };
    for (const Move& move : moves) {
        EXPECT_EQ(move.call(), TARKEL_OK) << move.name;
        const StatusBlock6 status = Query(0);
        EXPECT_EQ(status[0], move.sensors) << move.name;
        EXPECT_EQ(status[1], move.inPosition) << move.name;
    }
    // The channel is empty now, and the device's own refusal must reach the caller as such.
    EXPECT_EQ(Tarkel_EjectCardOut(h_, 0, reply_), kDevice(Status::NoCard));
    EXPECT_EQ(Tarkel_MoveCard(h_, 0, TARKEL_MOVE_SCAN), kDevice(Status::NoCard));

    // A start value that can't be the right answer, so a call that returns OK without writing the
    // count is noticed.
    unsigned char count = 0xEE;
    for (int i = 0; i < 2; ++i) {
        Insert(0, Card{}, CardSide::Rear);
        EXPECT_EQ(Tarkel_CaptureCardOut(h_, 0, reply_), TARKEL_OK);
    }
    // A refused retain must not count: two cards went in and were kept, and the counter below
    // reads 2 after three calls.
    EXPECT_EQ(Tarkel_CaptureCardOut(h_, 0, reply_), kDevice(Status::NoCard));
    ASSERT_EQ(Tarkel_ReadRecycleCount(h_, 0, &count, reply_), TARKEL_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Tarkel_ClearRecycleCount(h_, 0, reply_), TARKEL_OK);
    ASSERT_EQ(Tarkel_ReadRecycleCount(h_, 0, &count, reply_), TARKEL_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(LibraryOnSimulator, FactoryResetAtAddressZeroAndSetAddressMovesTheDevice) {
    Open();
    ASSERT_EQ(Tarkel_EnableWork(h_, 0, TARKEL_ENTRY_FORBID, reply_), TARKEL_OK);
    ASSERT_EQ(Tarkel_SetAutoEjectTime(h_, 0, 30, reply_), TARKEL_OK);
    EXPECT_EQ(Tarkel_MacInit(h_, 0, TARKEL_MACINIT_DEFAULTS, 0, reply_), TARKEL_OK);
    EXPECT_EQ(Query(0), (StatusBlock6{0x00, '0', '0', '0', '0', 0}));
    // The device answers this one with a refusal, so the expected result is its status and not an
    // error of the library.
    EXPECT_EQ(Tarkel_MacInit(h_, 0, 0x31, 0, reply_), kDevice(Status::BadParameter));

    EXPECT_EQ(Tarkel_SetMacAddr(h_, 3, 5, reply_), TARKEL_OK);
    char version[TARKEL_VERSION_SIZE] = {};
    // The device has left address 3 at once, so nobody answers there any more.
    EXPECT_EQ(Tarkel_Reset(h_, 3, version, reply_), TARKEL_ERR_NO_ANSWER);
    EXPECT_EQ(Tarkel_Reset(h_, 5, version, reply_), TARKEL_OK);
    EXPECT_EQ(Tarkel_SetMacAddr(h_, 5, 12, reply_), kDevice(Status::BadParameter)) << "12 is taken";
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(sim_.Device(5));
    // The simulator remembers the address the device started with, although it now answers at 5.
    EXPECT_EQ(sim_.Device(5)->homeAddress, 3);
}

TEST_F(LibraryOnSimulator, BarcodeReadsFollowTheReaderMode) {
    Open();
    char data[TARKEL_BARCODE_SIZE] = {};
    int length = 0;
    Insert(0, Card{BarcodeKind::OneD, "6901234567892"});
    ASSERT_EQ(Tarkel_ReadBarcode(h_, 0, data, &length, reply_), TARKEL_OK);
    EXPECT_STREQ(data, "6901234567892");

    Insert(12, Card{BarcodeKind::Qr, "https://example.test/q?id=7"});
    EXPECT_EQ(Tarkel_SetBarcode(h_, 12, TARKEL_READER_ONLY_1D, reply_), TARKEL_OK);
    // Clears the text of the previous read, so the empty string expected below can't be spoiled by
    // leftovers.
    std::memset(data, 0, sizeof data);
    EXPECT_EQ(Tarkel_ReadBarcode(h_, 12, data, &length, reply_), kDevice(Status::BarcodeUnreadable));
    EXPECT_STREQ(data, "");
    // Switching QR on is enough; the card needn't be inserted again after the failed read.
    EXPECT_EQ(Tarkel_SetBarcode(h_, 12, TARKEL_READER_QR_ON, reply_), TARKEL_OK);
    ASSERT_EQ(Tarkel_ReadBarcode(h_, 12, data, &length, reply_), TARKEL_OK);
    EXPECT_STREQ(data, "https://example.test/q?id=7");

    EXPECT_EQ(Tarkel_SetBarcode(h_, 0, TARKEL_READER_ONLY_QR, reply_), TARKEL_OK);
    EXPECT_EQ(Tarkel_ReadBarcode(h_, 0, data, &length, reply_), kDevice(Status::BarcodeUnreadable));
    EXPECT_EQ(Tarkel_SetBarcode(h_, 0, 0x31, reply_), kDevice(Status::BadParameter));
    // Device 3 never got a card, and that is reported as NoCard and not as an unreadable code.
    EXPECT_EQ(Tarkel_ReadBarcode(h_, 3, data, &length, reply_), kDevice(Status::NoCard));
}

TEST_F(LibraryOnSimulator, TraceLogWritesIntoTheGivenFolder) {
    Open();
    // The test doesn't create this folder, so finding it afterwards shows that the library did.
    const fs::path folder = temp_.Path() / "log";
    ASSERT_EQ(Tarkel_setlog(1, folder.c_str()), TARKEL_OK);
    Query(0);
    // Logging is switched off again before the folder is examined.
    Tarkel_setlog(0, nullptr);
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::is_empty(folder));
}

// The simulator's record tells the same story as the library's results, per
// address and command, with refusals, corrupted answers and silence mixed in.
TEST_F(LibraryOnSimulator, RecordMatchesTheResultsTheHostSaw) {
    // A fixed seed for the simulator's random faults, meant to give the same mix of failures on
    // each run.
    options_.bus.seed = 5;
    // A fifth of 150 queries makes about 30 refusals, enough for the checks below that each kind
    // of failure really occurred.
    options_.bus.faults.failRate[Code(Command::QueryState)] = FailRule{0.2, Status::Busy};
    options_.bus.faults.corruptRate = 0.1;
    options_.bus.faults.silent = {12};
    Open();
    std::map<int, std::uint64_t> results;  // library result -> count, for address 3
    for (int i = 0; i < 150; ++i) {
        StatusBlock block{};
        // The map creates a missing entry as 0, so each result code can simply be counted up as it
        // appears.
        ++results[Tarkel_QueryState(h_, 3, &block, reply_)];
    }
    StatusBlock block{};
    // Device 12 exists but is silent, and address 4 has no device. The host can't tell the two
    // apart.
    EXPECT_EQ(Tarkel_QueryState(h_, 12, &block, reply_), TARKEL_ERR_NO_ANSWER);
    EXPECT_EQ(Tarkel_QueryState(h_, 4, &block, reply_), TARKEL_ERR_NO_ANSWER);

    const SimRecord record = sim_.Record();
    const CommandCounts& counts = record.addresses[3].commands.at(Code(Command::QueryState));
    // Exactly as many as the loop sent: the library did not repeat a query after a refusal or a
    // damaged answer.
    EXPECT_EQ(counts.seen, 150u);
    EXPECT_EQ(counts.ok, results[TARKEL_OK]);
    EXPECT_EQ(counts.refused[proto::ToByte(Status::Busy)], results[kDevice(Status::Busy)]);
    EXPECT_EQ(counts.corrupted, results[TARKEL_ERR_BAD_FRAME]);
    // The three groups add up to all the queries, so each one was counted once; a damaged answer
    // is not also counted as ok.
    EXPECT_EQ(counts.ok + counts.Refused() + counts.corrupted, 150u);
    EXPECT_GT(counts.Refused(), 0u);
    EXPECT_GT(counts.corrupted, 0u);
    // Unanswered requests are recorded as dropped, for the silent device as for the address
    // without one. One each means the library asked only once.
    EXPECT_EQ(record.addresses[12].commands.at(Code(Command::QueryState)).dropped, 1u);
    EXPECT_EQ(record.addresses[4].commands.at(Code(Command::QueryState)).dropped, 1u);
}

// A 1024-byte barcode needs over a second on the wire at 9600 baud; the
// library's timeout must follow the paced answer.
TEST_F(LibraryOnSimulator, LongBarcodeAnswerAtWireSpeedStillArrives) {
    options_.line.emulateWireTime = true;  // at the baud the library sets on the line
    Open(9600);
    Insert(0, Card{BarcodeKind::OneD, std::string(1024, 'B')});
    char data[TARKEL_BARCODE_SIZE];
    // Filled with something other than zero, so the text ends in the right place only if the
    // library writes the terminator.
    std::memset(data, 0x7F, sizeof data);
    int length = 0;
    // The clock covers the whole call. The lower limit checked below is 1033 * 10 * 1000 / 9600,
    // cut to 1076 ms; a quicker answer would mean that the line was not paced.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Tarkel_ReadBarcode(h_, 0, data, &length, reply_), TARKEL_OK);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(std::string(data), std::string(TARKEL_BARCODE_SIZE - 1, 'B')) << "cut to leave room for the zero";
    // 1033 answer bytes at 10 bits each cannot arrive sooner than this.
    EXPECT_GE(took, std::chrono::milliseconds(1033 * 10 * 1000 / 9600));
}

// A line as rough as a workshop's: the adapter's echo, noise before
// answers, slow devices and slow rates, alone and together.
struct RoughLine {
    const char* name;
    int baud;
    bool echo;
    // Handed to the simulator as its noise rate; 0.3 means noise before roughly three answers in
    // ten.
    double noise;
    std::chrono::milliseconds slow;  // device turnaround beyond the library's inter-byte gap
    int rounds;
};

// Shows the name in failure messages; without it GoogleTest would print the bytes of the struct.
void PrintTo(const RoughLine& line, std::ostream* out) { *out << line.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in ::testing::Test a
// second time next to the one from the fixture.
class LibraryOnRoughLine : public LibraryOnSimulator, public ::testing::WithParamInterface<RoughLine> {};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The two macros are set by the compiler when the address or thread sanitizer is on.
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

// Every card operation on every device, `rounds` times; none may fail.
TEST_P(LibraryOnRoughLine, EveryOperationSucceeds) {
    const RoughLine line = GetParam();
    // The simulator paces every answer byte at the line's rate; at 1200 baud
    // a pause of the serving thread longer than the library's inter-byte gap
    // (20 ms plus two byte times) ends an answer early. Sanitized code on a
    // busy machine pauses that long; the normal build runs these lines.
    if (kSanitizedBuild && line.baud <= 1200) GTEST_SKIP() << "paced 1200-baud line: timing only in the normal build";
    // All of this has to be set before Open, which passes the options to the simulator when it
    // starts it.
    options_.line.echo = line.echo;
    options_.line.emulateWireTime = true;  // at the baud the library sets on the line
    options_.bus.faults.noiseRate = line.noise;
    options_.bus.faults.slow = line.slow;
    options_.bus.seed = 11;
    Open(line.baud);
    int calls = 0;
    // Counts every call as well as checking it; the noise check at the end needs the total.
    const auto expectOk = [&](int result, const char* what, int address) {
        ++calls;
        EXPECT_EQ(result, TARKEL_OK) << what << " at address " << address;
    };
    for (int round = 0; round < line.rounds; ++round) {
        for (int address : {0, 3, 12}) {
            char version[TARKEL_VERSION_SIZE] = {};
            expectOk(Tarkel_Reset(h_, address, version, reply_), "reset", address);
            EXPECT_STREQ(version, "TKS-SIM 2.0 (test)");
            // The round number in the data exposes an answer left over from an earlier round.
            Insert(static_cast<std::uint8_t>(address), Card{BarcodeKind::OneD, "R" + std::to_string(round)});
            StatusBlock block{};
            expectOk(Tarkel_QueryState(h_, address, &block, reply_), "query", address);
            EXPECT_EQ(block.cardInPosition, '1');
            char data[TARKEL_BARCODE_SIZE] = {};
            int length = 0;
            expectOk(Tarkel_ReadBarcode(h_, address, data, &length, reply_), "barcode", address);
            EXPECT_EQ(std::string(data), "R" + std::to_string(round));
            expectOk(Tarkel_EjectCardFront(h_, address, reply_), "front", address);
            // Also clears the channel; otherwise the next round's card would be refused as
            // Occupied.
            expectOk(Tarkel_EjectCardOut(h_, address, reply_), "eject", address);
        }
    }
    const SimRecord record = sim_.Record();
    if (line.noise > 0) {
        // Guards against a test that passes because no noise was made. On noise_9600, 4 rounds of
        // 3 devices and 5 calls give 60 calls, so about 18 bursts are expected and more than 60 *
        // 0.3 / 3 = 6 required. The wide margin allows for chance.
        EXPECT_GT(record.noiseBursts, static_cast<std::uint64_t>(calls * line.noise / 3)) << "noise was there";
    }
    StatusBlock block{};
    EXPECT_EQ(Tarkel_QueryState(h_, 9, &block, reply_), TARKEL_ERR_NO_ANSWER)
        << "an echo alone is no answer: an absent device stays absent";
}

// The names double as test names, so they may hold only letters, digits and underscores. The
// 1200-baud lines run a single round because every byte takes eight times as long as at 9600.
INSTANTIATE_TEST_SUITE_P(
    Lines, LibraryOnRoughLine,
    ::testing::Values(RoughLine{"echo_9600", 9600, true, 0.0, std::chrono::milliseconds(0), 2},
                      // The request's echo ends long before the answer starts.
                      RoughLine{"echo_1200", 1200, true, 0.0, std::chrono::milliseconds(0), 1},
                      RoughLine{"echo_slow_device", 115200, true, 0.0, std::chrono::milliseconds(45), 2},
                      RoughLine{"noise_9600", 9600, false, 0.3, std::chrono::milliseconds(0), 4},
                      RoughLine{"noise_1200", 1200, false, 0.3, std::chrono::milliseconds(0), 1},
                      RoughLine{"noise_115200", 115200, false, 0.3, std::chrono::milliseconds(0), 8},
                      RoughLine{"echo_and_noise_19200", 19200, true, 0.3, std::chrono::milliseconds(0), 4}),
    [](const ::testing::TestParamInfo<RoughLine>& test) { return std::string(test.param.name); });

// The adapter drops out under the library: calls answer "port gone" at once,
// and the same name opens the line published again, devices unchanged.
TEST_F(LibraryOnSimulator, UnpluggedPortAnswersPortGoneAndTheReturnedOneOpens) {
    Open();
    // The card goes in before the unplugging, so reading it afterwards shows that the device kept
    // its state.
    Insert(3, Card{BarcodeKind::OneD, "BEFORE"});
    ASSERT_EQ(Query(3)[1], '1');

    ASSERT_TRUE(sim_.Unplug(std::chrono::milliseconds(300)));
    StatusBlock block{};
    EXPECT_EQ(Tarkel_QueryState(h_, 3, &block, reply_), TARKEL_ERR_PORT_GONE);
    // A different call gets the same answer, so the loss belongs to the handle and not to the one
    // query that met it.
    EXPECT_EQ(Tarkel_EjectCardOut(h_, 3, reply_), TARKEL_ERR_PORT_GONE) << "and stays gone";

    ASSERT_TRUE(sim_.WaitPlugged(kReplugWait));
    EXPECT_EQ(Tarkel_QueryState(h_, 3, &block, reply_), TARKEL_ERR_PORT_GONE) << "a handle never comes back";
    // Opened again before the old handle is closed, as a hurried host might.
    TARKEL_HANDLE again = Tarkel_CommOpen("COM7");
    ASSERT_NE(again, nullptr);
    // A dead handle must still close without an error, and doing so must not disturb the new one,
    // which is used right below.
    EXPECT_EQ(Tarkel_CommClose(h_), TARKEL_OK);
    // From here on TearDown closes the new handle.
    h_ = again;
    char data[TARKEL_BARCODE_SIZE] = {};
    int length = 0;
    ASSERT_EQ(Tarkel_ReadBarcode(h_, 3, data, &length, reply_), TARKEL_OK);
    EXPECT_STREQ(data, "BEFORE") << "the device kept its card";
    EXPECT_EQ(sim_.Record().unplugs, 1u);
}

TEST_F(LibraryOnSimulator, ACallWaitingForAnAnswerWhenThePortGoesEndsAtOnce) {
    Open();
    // The silence keeps the call below waiting, so the unplugging hits it in the middle and not
    // between two calls.
    ASSERT_TRUE(sim_.SetSilent(0, true));
    std::atomic<int> result{-1};
    // The thread uses h_ and reply_, so the test leaves both alone until the join.
    std::thread caller([&] {
        StatusBlock block{};
        result = Tarkel_QueryState(h_, 0, &block, reply_);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // well inside the 300 ms turnaround
    // A minute is far longer than the test takes, so the port can't return while the call is still
    // being judged.
    ASSERT_TRUE(sim_.Unplug(std::chrono::seconds(60)));
    // After the join the result is final, and it can be read without waiting for it.
    caller.join();
    EXPECT_EQ(result.load(), TARKEL_ERR_PORT_GONE) << "not NO_ANSWER after the timeout";
}

}  // namespace
}  // namespace tarkel::sim::testing
