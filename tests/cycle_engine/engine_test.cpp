// The cycle-test engine with a recording host, the scripted device fake and
// no real-time pauses.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>

#include "cycle_engine.h"
#include "fake_tarkel.h"
#include "message.h"
#include "recording_host.h"

namespace {

using tarkel::cycle::CycleShared;
using tarkel::cycle::Operation;
using tarkel::cycle::RunCycleTest;
using tarkel::cycle::TestCounters;
using tarkel::test::RecordingHost;
namespace fake = tarkel::fake;

// The four operations an operator can tick. Operation::Query is not among them because no option
// box selects it; it shows up only in the host's call records.
constexpr Operation kScan = Operation::Scan;
constexpr Operation kFront = Operation::Front;
constexpr Operation kEject = Operation::Eject;
constexpr Operation kRetain = Operation::Retain;

// Starts from a zeroed block, so the fields not set here have known values. The position and state
// fields hold characters: a card in position is '1', not the number 1, and '0' means there is
// none.
StatusBlock Block(unsigned char cardInPosition) {
    StatusBlock block{};
    block.sensors = 0x07;
    block.cardInPosition = cardInPosition;
    block.enterCardState = '0';
    block.machineState = '0';
    block.cardPosition = '0';
    block.autoEjectTime = 30;
    return block;
}

class CycleEngineTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, but the fake device and g_english outlive it,
    // so both are put in a known state here and again in TearDown. English is on because
    // EndEvents() and the plain expected lines are English.
    void SetUp() override {
        fake::Reset();
        g_english.store(1);
        port.store(fake::HandleFor("COM3"));
    }
    void TearDown() override {
        fake::Reset();
        g_english.store(0);
    }

    // Hands the engine the fixture's own members, so a hook that clears running or port in the
    // middle of a run changes what the engine reads next.
    CycleShared Shared() { return {running, counters, port, reply}; }

    // Runs a started test that the test stops at its n-th pass pause, so
    // exactly n passes run.
    unsigned RunPasses(int passes) {
        int pauses = 0;
        // A hook the test set earlier is kept and runs first at each pause, so a test can act
        // during the pauses that are counted here.
        auto previous = host.onSleep;
        host.onSleep = [this, passes, &pauses, previous](int ms) {
            if (previous) previous(ms);
            // Only pass pauses count; the 100 ms pauses between steps go by. The pause opens a
            // pass, and a stop during it still lets that pass run, so clearing the flag at pause n
            // gives n passes: with passes = 3, the third pause clears it and the third pass is the
            // last.
            if (ms == tarkel::cycle::kPassPauseMs && ++pauses == passes) running.store(0);
        };
        running.store(1);
        return RunCycleTest(host, Shared());
    }

    void TickAddress(int address) { host.selectedAddresses.insert(address); }
    void TickOperations(std::initializer_list<Operation> operations) {
        host.selectedOperations.insert(operations.begin(), operations.end());
    }
    // The fake keeps this status until it is set again or reset. The operations do not take the
    // card away, so later passes find it in position too.
    void CardInPosition(int address) { fake::SetStatus(address, Block('1')); }

    // The stop line is the English one, so g_english must still be 1 when the run ends.
    static QStringList EndEvents() { return {"test ended", "log TEST HAS STOP"}; }

    std::vector<std::string> FunctionsCalled() {
        std::vector<std::string> names;
        for (const auto& call : fake::Calls()) names.push_back(call.function);
        return names;
    }

    RecordingHost host;
    std::atomic<int> running{0};
    TestCounters counters;
    std::atomic<TARKEL_HANDLE> port{nullptr};
    unsigned char reply[TARKEL_REPLY_SIZE] = {};
};

// --- start and end -------------------------------------------------------

TEST_F(CycleEngineTest, FlagAlreadyClearEndsAtOnceWithoutAPass) {
    // The flag is still 0 from the fixture, so not even the first pass pause takes place and the
    // two end events are all the host hears.
    EXPECT_EQ(RunCycleTest(host, Shared()), 0u);
    EXPECT_EQ(host.events, EndEvents());
    EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(CycleEngineTest, NoAddressTickedOnlyPausesAndReadsTheBoxes) {
    // Values other than zero, so that a run which reset the counters would fail the checks below
    // just as one which counted would.
    counters.scanTotal = 7;
    counters.ejectSuccess = 5;

    EXPECT_EQ(RunPasses(3), 0u);

    QStringList onePass;
    // Every box is read on every pass, ticked or not. With its pause a pass makes 17 events, three
    // passes make 51, and the two end events bring the list to 53.
    for (int address = 0; address < 16; ++address) onePass << QString("address? %1").arg(address);
    QStringList expected;
    for (int pass = 0; pass < 3; ++pass) expected << "sleep 300" << onePass;
    expected << EndEvents();
    EXPECT_EQ(host.events, expected);
    EXPECT_TRUE(fake::Calls().empty());
    EXPECT_EQ(counters.scanTotal, 7);
    EXPECT_EQ(counters.ejectSuccess, 5);
    EXPECT_EQ(running.load(), 0);
}

TEST_F(CycleEngineTest, StopDuringThePauseStillRunsThatWholePass) {
    TickAddress(2);
    TickAddress(9);
    CardInPosition(2);
    CardInPosition(9);
    TickOperations({kScan});
    host.onSleep = [this](int ms) {
        if (ms == tarkel::cycle::kPassPauseMs) running.store(0);  // Stop pressed during the pause
    };
    running.store(1);

    RunCycleTest(host, Shared());

    EXPECT_EQ(host.events.count("sleep 300"), 1);
    // Both addresses are served although the flag went to 0 before either was reached: query and
    // scan for 2, then for 9. A check of the flag between addresses would cut this list short.
    EXPECT_EQ(FunctionsCalled(), (std::vector<std::string>{"Tarkel_QueryState", "Tarkel_ReadBarcode",
                                                           "Tarkel_QueryState", "Tarkel_ReadBarcode"}));
    EXPECT_EQ(host.events.mid(host.events.size() - EndEvents().size()), EndEvents());
}

TEST_F(CycleEngineTest, TheFlagIsClearedBeforeTheHostHearsTheEndAndTheStopLineComesLast) {
    // Stays -1 if TestEnded is never called, so a missing call fails the check as well as a flag
    // that is still set.
    int flagWhenEnded = -1;
    // A struct inside a function cannot use that function's local variables, so it gets pointers
    // to the flag and the result. Its override also calls the base, without which "test ended"
    // would be missing from the events compared at the end.
    struct FlagProbe : RecordingHost {
        std::atomic<int>* flag = nullptr;
        int* seen = nullptr;
        void TestEnded() override {
            *seen = flag->load();
            RecordingHost::TestEnded();
        }
    } probe;
    probe.flag = &running;
    probe.seen = &flagWhenEnded;
    probe.onSleep = [this](int) { running.store(0); };
    running.store(1);

    RunCycleTest(probe, Shared());

    EXPECT_EQ(flagWhenEnded, 0);
    EXPECT_EQ(probe.events.mid(probe.events.size() - EndEvents().size()), EndEvents());
}

// --- the walk over the addresses ----------------------------------------------

TEST_F(CycleEngineTest, CardInPositionWithNoOperationTickedOnlyQueriesAndPauses) {
    TickAddress(5);
    CardInPosition(5);

    RunPasses(2);

    // The option boxes are read only after the query succeeded, the block was shown and the 100 ms
    // pause went by. With none ticked, the address ends there without a further pause.
    const QStringList expectedPass{
        "address? 5",       "log ADDRESS: 5 CHECK SENSOR STATUS SUCCESS",
        "status 1",         "sleep 100",
        "operation? scan",  "operation? front",
        "operation? eject", "operation? retain",
    };
    for (int pass = 0; pass < 2; ++pass) {
        QStringList passEvents = host.PassEvents(pass);
        // Drop the reads of the unselected addresses; keep everything else.
        passEvents.removeIf(
            [](const QString& event) { return event.startsWith("address? ") && event != "address? 5"; });
        // No later pause closes the last pass, so its slice also holds the two end events, which
        // are cut off before the comparison.
        if (pass == 1) passEvents.resize(passEvents.size() - EndEvents().size());
        EXPECT_EQ(passEvents, expectedPass) << "pass " << pass;
    }
    EXPECT_EQ(fake::CallsOf("Tarkel_QueryState").size(), 2u);
    EXPECT_EQ(fake::Calls().size(), 2u);
    EXPECT_TRUE(host.EventsStartingWith("attempt ").isEmpty());
}

TEST_F(CycleEngineTest, AddressesAreQueriedInIncreasingOrderWithTheirOwnAddress) {
    // The order of ticking must not matter: 12, 0, 7 is queried as 0, 7, 12.
    for (int address : {12, 0, 7}) TickAddress(address);

    RunPasses(1);

    std::vector<int> queried;
    for (const auto& call : fake::CallsOf("Tarkel_QueryState")) {
        queried.push_back(call.address);
        EXPECT_EQ(call.handle, fake::HandleFor("COM3"));
        EXPECT_TRUE(call.replyPassed);
    }
    EXPECT_EQ(queried, (std::vector<int>{0, 7, 12}));
}

TEST_F(CycleEngineTest, SuccessfulQueryShowsItsBlockAfterItsLine) {
    TickAddress(4);
    StatusBlock block = Block('0');
    // 77 differs from the 30 that Block() fills in, so the byte comparison below tells this block
    // from the usual one.
    block.autoEjectTime = 77;
    fake::SetStatus(4, block);

    RunPasses(1);

    const QStringList events = RecordingHost::WithoutSelectionReads(host.PassEvents(0));
    EXPECT_EQ(events.mid(0, 2), (QStringList{"log ADDRESS: 4 CHECK SENSOR STATUS SUCCESS", "status 0"}));
    // An ASSERT, because the next check indexes the vector and must not run when it is empty.
    ASSERT_EQ(host.shownBlocks.size(), 1u);
    EXPECT_EQ(std::memcmp(&host.shownBlocks[0], &block, sizeof block), 0);
    EXPECT_TRUE(fake::CallsOf("Tarkel_ReadBarcode").empty());  // no card in position
}

TEST_F(CycleEngineTest, FailedQueryLeavesTheLabelsAndRunsNoOperation) {
    TickAddress(3);
    TickOperations({kScan, kFront, kEject, kRetain});
    CardInPosition(3);  // what the device would say, but the query fails
    fake::SetResult("Tarkel_QueryState", 3, TARKEL_ERR_NO_ANSWER);

    RunPasses(2);

    EXPECT_EQ(host.logLines, (QStringList{"ADDRESS: 3 CHECK SENSOR STATUS FAILED",
                                          "ADDRESS: 3 CHECK SENSOR STATUS FAILED", "TEST HAS STOP"}));
    EXPECT_TRUE(host.shownBlocks.empty());
    // Two calls in two passes means one query each, with no retry and no operation. The 100 ms
    // pause belongs to a good query only, so it is missing here as well.
    EXPECT_EQ(fake::Calls().size(), 2u);
    EXPECT_EQ(host.events.count("sleep 100"), 0);
}

// --- the operations -----------------------------------------------------------

TEST_F(CycleEngineTest, OperationsRunInOrderWithTheirStepsAndMessages) {
    TickAddress(1);
    TickOperations({kScan, kFront, kEject, kRetain});
    CardInPosition(1);
    // The explicit length of 18 covers 13 digits, the zero and the four letters after it; a plain
    // literal would lose everything from the zero on. The expected log line ends before the zero.
    fake::SetBarcode(1, std::string("6901234567892\0tail", 18));

    RunPasses(1);

    QStringList expected{"log ADDRESS: 1 CHECK SENSOR STATUS SUCCESS", "status 1", "sleep 100"};
    const QString successLines[] = {"ADDRESS: 1 READ BARCODE DATA SUCCESS, DATA: 6901234567892",
                                    "ADDRESS: 1 MOVE TO FRONT POSITION SUCCESS", "ADDRESS: 1 EJECT CARD SUCCESS",
                                    "ADDRESS: 1 RETAIN CARD SUCCESS"};
    const char* const names[] = {"scan", "front", "eject", "retain"};
    for (int row = 0; row < 4; ++row) {
        // The total is raised before the device call and the success added after it, so each
        // operation goes from 1/0 to 1/1. Its log line follows, and a 100 ms pause comes after
        // each operation, the last one included.
        expected << QString("attempt %1 1/0").arg(names[row]) << QString("ended %1 1/1 ok").arg(names[row])
                 << "log " + successLines[row] << "sleep 100";
    }
    QStringList events = RecordingHost::WithoutSelectionReads(host.PassEvents(0));
    // The query gives three events and each of the four operations four, 19 in all; taking that
    // many leaves out the two end events behind them.
    EXPECT_EQ(events.mid(0, expected.size()), expected);
    EXPECT_EQ(FunctionsCalled(),
              (std::vector<std::string>{"Tarkel_QueryState", "Tarkel_ReadBarcode", "Tarkel_EjectCardFront",
                                        "Tarkel_EjectCardOut", "Tarkel_CaptureCardOut"}));
    for (const auto& call : fake::Calls()) {
        EXPECT_EQ(call.address, 1) << call.function;
        EXPECT_TRUE(call.replyPassed) << call.function;
    }
}

TEST_F(CycleEngineTest, FirstAttemptFailingShowsOneAttemptAndZeroPercent) {
    TickAddress(1);
    TickOperations({kScan});
    CardInPosition(1);
    fake::SetResult("Tarkel_ReadBarcode", TARKEL_ERR_NO_ANSWER);
    // Makes the first scan fail and the second succeed. This relies on the fake choosing a call's
    // result before it runs the hook; otherwise the first scan would already return TARKEL_OK.
    fake::SetCallHook([](const fake::Call& call) {
        if (call.function == "Tarkel_ReadBarcode") fake::SetResult("Tarkel_ReadBarcode", TARKEL_OK);
    });
    fake::SetBarcode(1, "ABC");

    RunPasses(2);

    QStringList firstPass = RecordingHost::WithoutSelectionReads(host.PassEvents(0));
    // Skips the query's log line, the status and the pause, leaving the scan's own events.
    EXPECT_EQ(firstPass.mid(3), (QStringList{"attempt scan 1/0", "ended scan 1/0 failed",
                                             "log ADDRESS: 1 READ BARCODE DATA FAILED", "sleep 100"}));
    // The second attempt starts at 2/0, since the first one added no success, and ends at 2/1.
    EXPECT_EQ(host.EventsStartingWith("attempt scan"), (QStringList{"attempt scan 1/0", "attempt scan 2/0"}));
    EXPECT_EQ(host.EventsStartingWith("ended scan"), (QStringList{"ended scan 1/0 failed", "ended scan 2/1 ok"}));
    EXPECT_EQ(counters.scanTotal, 2);
    EXPECT_EQ(counters.scanSuccess, 1);
}

TEST_F(CycleEngineTest, CardThatStaysInPositionIsOperatedOnEveryPass) {
    TickAddress(6);
    TickOperations({kScan, kFront, kEject});  // Retain unticked
    CardInPosition(6);
    // Eject fails on every pass, yet its attempts count and the next pass tries it again: it ends
    // at 3/0 while front reaches 3/3.
    fake::SetResult("Tarkel_EjectCardOut", TARKEL_ERR_DEVICE + 2);

    RunPasses(3);

    EXPECT_EQ(counters.scanTotal, 3);
    EXPECT_EQ(counters.scanSuccess, 3);
    EXPECT_EQ(counters.frontTotal, 3);
    EXPECT_EQ(counters.frontSuccess, 3);
    EXPECT_EQ(counters.ejectTotal, 3);
    EXPECT_EQ(counters.ejectSuccess, 0);
    EXPECT_EQ(counters.retainTotal, 0);
    EXPECT_EQ(counters.retainSuccess, 0);
    EXPECT_EQ(host.EventsStartingWith("ended eject"),
              (QStringList{"ended eject 1/0 failed", "ended eject 2/0 failed", "ended eject 3/0 failed"}));
    EXPECT_EQ(host.EventsStartingWith("ended front"),
              (QStringList{"ended front 1/1 ok", "ended front 2/2 ok", "ended front 3/3 ok"}));
    EXPECT_TRUE(host.EventsStartingWith("attempt retain").isEmpty());
    EXPECT_EQ(host.logLines.count("ADDRESS: 6 EJECT CARD FAILED"), 3);
}

TEST_F(CycleEngineTest, OptionBoxesAreReadAfreshBeforeEachOperation) {
    TickAddress(0);
    TickOperations({kScan, kFront, kEject, kRetain});
    CardInPosition(0);
    // The operator unticks Eject while the card moves to the front.
    fake::SetCallHook([this](const fake::Call& call) {
        // The box is cleared inside the front call, before Eject's turn comes. An engine that read
        // the four boxes in advance would still call Tarkel_EjectCardOut; Retain keeps its tick
        // and runs.
        if (call.function == "Tarkel_EjectCardFront") host.selectedOperations.erase(kEject);
    });

    RunPasses(1);

    EXPECT_EQ(FunctionsCalled(), (std::vector<std::string>{"Tarkel_QueryState", "Tarkel_ReadBarcode",
                                                           "Tarkel_EjectCardFront", "Tarkel_CaptureCardOut"}));
}

TEST_F(CycleEngineTest, PortIsReadAfreshAtEveryCallSoADisconnectTakesEffectAtOnce) {
    TickAddress(2);
    TickAddress(3);
    TickOperations({kScan, kFront, kEject});
    CardInPosition(2);
    // Disconnect while address 2 moves its card: the port is closed and every
    // address deselected.
    fake::SetCallHook([this](const fake::Call& call) {
        // Acts only in the front call of address 2. The engine asks for one address at a time, so
        // address 3 reads as unticked when its turn comes, and the second pass finds nothing
        // selected.
        if (call.function != "Tarkel_EjectCardFront") return;
        port.store(nullptr);
        host.selectedAddresses.clear();
    });

    RunPasses(2);

    std::vector<std::pair<std::string, bool>> calls;
    for (const auto& call : fake::Calls()) calls.emplace_back(call.function, call.handle != nullptr);
    // Eject is still ticked for address 2, so its call goes out with the null handle now in port;
    // the engine does not skip it. Address 3 and the second pass add no calls.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, bool>>{{"Tarkel_QueryState", true},
                                                                {"Tarkel_ReadBarcode", true},
                                                                {"Tarkel_EjectCardFront", true},
                                                                {"Tarkel_EjectCardOut", false}}));
    EXPECT_EQ(host.logLines.back(), "TEST HAS STOP");
}

TEST_F(CycleEngineTest, ScanLineShowsTheDataAsEscapedTextUpToItsFirstZero) {
    TickAddress(0);
    TickOperations({kScan});
    CardInPosition(0);
    fake::SetBarcode(0, std::string("AB\r\n12:00 FAKE\0XYZ", 19));

    RunPasses(1);

    // The line break in the data must appear as visible escape characters, so that card data
    // cannot start a new line in the log. XYZ lies behind the zero and is left out.
    EXPECT_TRUE(host.logLines.contains("ADDRESS: 0 READ BARCODE DATA SUCCESS, DATA: AB\\r\\n12:00 FAKE"))
        << host.logLines.join('|').toStdString();
}

// --- language ------------------------------------------------------------------

TEST_F(CycleEngineTest, LanguageSwitchDuringARunChangesTheFollowingLines) {
    TickAddress(3);
    TickOperations({kScan, kFront});
    CardInPosition(3);
    fake::SetBarcode(3, "ABC");
    // The host runs this after it has recorded the line, so the scan line is still English and the
    // switch shows from the front line on, including the stop line.
    host.onLog = [](const QString& line) {
        if (line.startsWith("ADDRESS: 3 READ BARCODE")) g_english.store(0);
    };

    RunPasses(1);

    EXPECT_EQ(host.logLines,
              (QStringList{"ADDRESS: 3 CHECK SENSOR STATUS SUCCESS", "ADDRESS: 3 READ BARCODE DATA SUCCESS, DATA: ABC",
                           QString::fromUtf8("地址为：3 移动到前端夹卡位置成功"), QString::fromUtf8("测试已停止")}));
}

// Both texts are the complete log line expected for address 11, the address the test uses.
struct MessageCase {
    Operation operation;
    bool succeeds;
    const char* english;
    const char* chinese;
};

// Adds only the parameter to the fixture. TestWithParam would bring in a second ::testing::Test
// base beside the one CycleEngineTest already has.
class CycleMessageTest : public CycleEngineTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(CycleMessageTest, EachOperationLogsItsOwnTextInBothLanguages) {
    const MessageCase& c = GetParam();
    // The device function whose result decides each operation. An operation without an entry makes
    // at() throw, which fails the test.
    static const std::map<Operation, const char*> kFunctions{{kScan, "Tarkel_ReadBarcode"},
                                                             {kFront, "Tarkel_EjectCardFront"},
                                                             {kEject, "Tarkel_EjectCardOut"},
                                                             {kRetain, "Tarkel_CaptureCardOut"}};
    // The fake is set up once and serves both languages; only the host is renewed in the loop.
    CardInPosition(11);
    fake::SetBarcode(11, "X1");
    fake::SetResult(kFunctions.at(c.operation), c.succeeds ? TARKEL_OK : TARKEL_ERR_BAD_FRAME);

    for (int english : {1, 0}) {
        g_english.store(english);
        // Drops the first run's log lines and also the hook RunPasses left in onSleep, which
        // refers to a local of a call that has returned and must not run again. The ticks go with
        // it, so they are set anew below.
        host = RecordingHost{};
        TickAddress(11);
        TickOperations({c.operation});
        RunPasses(1);
        // The query, the operation and the stop each log one line, so index 1 is the operation's.
        ASSERT_EQ(host.logLines.size(), 3);
        EXPECT_EQ(host.logLines[1], QString::fromUtf8(english ? c.english : c.chinese));
    }
}

// Four operations, each failing and succeeding, make eight cases; in two languages that checks 16
// texts.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, CycleMessageTest,
    ::testing::Values(
        MessageCase{kScan, false, "ADDRESS: 11 READ BARCODE DATA FAILED", "地址为：11 获取条码信息失败"},
        MessageCase{kScan, true, "ADDRESS: 11 READ BARCODE DATA SUCCESS, DATA: X1",
                    "地址为：11 获取条码信息成功，条码：X1"},
        MessageCase{kFront, false, "ADDRESS: 11 MOVE TO FRONT POSITION FAILED", "地址为：11 移动到前端夹卡位置失败"},
        MessageCase{kFront, true, "ADDRESS: 11 MOVE TO FRONT POSITION SUCCESS", "地址为：11 移动到前端夹卡位置成功"},
        MessageCase{kEject, false, "ADDRESS: 11 EJECT CARD FAILED", "地址为：11 前端弹出失败"},
        MessageCase{kEject, true, "ADDRESS: 11 EJECT CARD SUCCESS", "地址为：11 前端弹出成功"},
        MessageCase{kRetain, false, "ADDRESS: 11 RETAIN CARD FAILED", "地址为：11 移动到回收箱失败"},
        MessageCase{kRetain, true, "ADDRESS: 11 RETAIN CARD SUCCESS", "地址为：11 移动到回收箱成功"}));

TEST_F(CycleEngineTest, WorkerQueryHasItsOwnChineseTexts) {
    g_english.store(0);
    TickAddress(1);
    TickAddress(2);
    // Address 1 answers and address 2 does not, so a single pass yields both the success and the
    // failure text.
    fake::SetResult("Tarkel_QueryState", 2, TARKEL_ERR_NO_ANSWER);

    RunPasses(1);

    EXPECT_EQ(host.logLines,
              (QStringList{QString::fromUtf8("地址为：1 查询设备状态成功"),
                           QString::fromUtf8("地址为：2 查询设备状态失败"), QString::fromUtf8("测试已停止")}));
}

// --- observation points for windowless hosts ----------------------------------------

TEST_F(CycleEngineTest, HostSeesEveryDeviceCallWithItsResultAndEveryPass) {
    TickAddress(8);
    TickOperations({kFront, kRetain});
    CardInPosition(8);
    fake::SetResult("Tarkel_CaptureCardOut", TARKEL_ERR_NO_ANSWER);

    RunPasses(2);

    // Two passes of query, front and retain give six records, so i % 3 picks the expected entry:
    // record 5 is the second retain. The retain's error code must arrive unchanged, not just as a
    // failure.
    ASSERT_EQ(host.calls.size(), 6u);
    const std::pair<Operation, int> expected[] = {{Operation::Query, 0}, {kFront, 0}, {kRetain, TARKEL_ERR_NO_ANSWER}};
    for (std::size_t i = 0; i < host.calls.size(); ++i) {
        EXPECT_EQ(host.calls[i].operation, expected[i % 3].first) << i;
        EXPECT_EQ(host.calls[i].result, expected[i % 3].second) << i;
        EXPECT_EQ(host.calls[i].address, 8) << i;
    }
    // The pass that runs on after the flag is cleared counts as well.
    EXPECT_EQ(host.passes, 2);
}

}  // namespace
