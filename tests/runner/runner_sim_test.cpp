// tarkel_cycle's program in process, through the real device library,
// against the simulator: the report's counts are the simulator's own record,
// the log has the engine's messages in the chosen language, the exit code
// follows the minimum rates, and bad input is refused before any device is
// touched; a line pulled out in the middle of a run is reconnected (or ends
// the run with exit code 3), and --capture holds every frame of the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "capture_file.h"
#include "cycle_program.h"
#include "pcapng_reader.h"
#include "protocol/commands.h"
#include "run_report.h"
#include "runner_test_support.h"
#include "sim_run.h"
#include "tarkel_dll.h"
#include "test_support.h"

namespace tarkel::runner {
namespace {

using namespace testing;
using proto::Command;
using proto::Status;

// What one in-process run leaves behind: the value RunCycleProgram returned and the full text of
// its two streams, so that tests can compare whole lines and count newlines.
struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

// Runs the program on the calling thread and returns when it has ended. `args` starts with the
// first option, without a program name. The flag `running` is local, so a test cannot clear it to
// stop a run: unless the input is meant to be refused, pass a limit such as --passes or
// --duration. The streams belong to the one call, so it can also run on a thread of its own, as
// RunWithUnplug does.
Outcome RunProgram(std::vector<std::string> args) {
    std::atomic<int> running{1};
    std::ostringstream out, err;
    const int code = RunCycleProgram(args, running, {out, err, false});
    return {code, out.str(), err.str()};
}

// Splitting a text that ends in a newline gives an empty part after it, which is dropped here:
// "a\nb\n" is two lines, not three, and an empty file is no lines. An empty line in the middle is
// kept, so the stamp check in Messages reports it.
QStringList LogLines(const std::string& path) {
    QStringList lines = QString::fromStdString(ReadFile(path)).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// The messages without their stamps; every line must carry one.
QStringList Messages(const QStringList& lines) {
    // The stamp ends in a full-width colon (U+FF1A), not an ASCII one, after date, time and
    // milliseconds. The pattern is anchored at the start, so removing it takes off the leading
    // stamp and leaves a similar text later in the message alone.
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{3}\uFF1A"));
    QStringList messages;
    for (const QString& line : lines) {
        // EXPECT and not ASSERT, because gtest's fatal checks need a function that returns void. A
        // line without a stamp is reported as a failure and still returned whole, so positions in
        // the result stay those of the log.
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
        messages.push_back(QString(line).remove(stamp));
    }
    return messages;
}

// Counts the messages that contain `text` anywhere, with upper and lower case told apart. A
// message counts once however often it holds the text, and a text that is also part of another
// message counts that one too, so pass enough of the line to be unique.
qsizetype Count(const QStringList& messages, const QString& text) { return messages.filter(text).size(); }

// Three kinds of fault on one bus, and three accounts of the same calls that must agree: the
// simulator's record, the two reports and the log. Address 9 has a device but is left out of
// --addresses. With no --min-rate given, the failed calls do not change the exit code, which stays
// 0.
TEST(RunnerAgainstSimulator, CountsAreTheSimulatorsRecordWithEveryKindOfFailure) {
    sim::SimOptions options = FeedingBus({2, 5, 9}, 11);
    // The kinds of fault lead to different reasons in the report: a refusal status counts as
    // device_refused and a dropped exchange as no_answer. Taking one of them away can leave a
    // reason at zero and fail the check on `reasons` below.
    options.bus.faults.failRate[proto::ToByte(Command::ReadBarcode)] = {0.3, Status::BarcodeUnreadable};
    options.bus.faults.failRate[proto::ToByte(Command::EjectOut)] = {0.3, Status::Busy};
    options.bus.faults.dropRate[proto::ToByte(Command::EjectFront)] = 0.3;
    options.bus.faults.corruptRate = 0.06;
    SimulatedBus bus(options);
    const std::string json = bus.File("run.json"), csv = bus.File("run.csv"), log = bus.File("run.log");

    // The addresses are given as 5,2, against their numeric order, so that a report that sorted
    // them would show. Retain is asked for by name along with the other three card operations; the
    // status query is not in --ops, since a pass makes it anyway.
    const Outcome outcome = RunProgram({"--port", bus.Port(), "--addresses", "5,2", "--ops", "scan,front,eject,retain",
                                        "--passes", "5", "--report", json, "--report", csv, "--log", log, "--quiet"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const sim::SimRecord record = bus.Record();
    const QJsonObject report = ParseJsonReport(ReadFile(json));
    ASSERT_FALSE(report.isEmpty());

    EXPECT_EQ(report["run"]["passes"].toInt(), 5);
    EXPECT_EQ(report["run"]["stopped_by"].toString(), "passes");
    EXPECT_EQ(report["settings"]["addresses"].toArray(), QJsonArray({5, 2})) << "in the order given";
    EXPECT_FALSE(report["settings"]["probe"].toBool());
    EXPECT_TRUE(report["settings"]["firmware"].toObject().isEmpty());
    ExpectReportMatchesRecord(report, record);
    // Goes over all sixteen addresses, with and without a device. The commands are kept in a map,
    // so a count of 0 means that no reset was ever recorded at that address.
    for (int address = 0; address < 16; ++address)
        EXPECT_EQ(record.addresses[static_cast<std::size_t>(address)].commands.count(proto::ToByte(Command::Reset)), 0u)
            << "without --probe no device is reset";
    // Every pass asks every tested address for its status once.
    for (int address : {2, 5}) EXPECT_EQ(JsonRow(report, address, "query")["attempts"].toInt(), 5);

    // The seed and rates give failures of every kind the bus can cause.
    std::map<std::string, int> reasons;
    // The += makes an entry for a reason even when it adds 0. A reason that never occurred is
    // therefore in the map with count 0 and fails the check below, where otherwise it would be
    // missing and pass unseen.
    for (const QJsonValue& row : report["totals"].toArray())
        for (const char* reason : {"no_answer", "device_refused", "bad_frame"})
            reasons[reason] += row["failures_by_reason"][reason].toInt();
    for (const auto& [reason, count] : reasons) EXPECT_GT(count, 0) << reason;

    // The CSV report has the same totals.
    const auto rows = ParseCsv(ReadFile(csv));
    // The query is compared too, though it is not one of the --ops. The address "all" in the CSV
    // report and -1 in JsonRow both pick the totals over the addresses.
    for (const char* operation : {"query", "scan", "front", "eject", "retain"}) {
        const auto row = CsvStatisticsRow(rows, "all", operation);
        EXPECT_EQ(testing::CsvField(row, "attempts"),
                  std::to_string(JsonRow(report, -1, operation)["attempts"].toInt()));
        EXPECT_EQ(testing::CsvField(row, "successes"),
                  std::to_string(JsonRow(report, -1, operation)["successes"].toInt()));
    }

    // The log has the engine's line for every call, in English.
    const QStringList messages = Messages(LogLines(log));
    // The texts to look for in the log for each operation. The scan's success text stops just
    // before the barcode, which differs from card to card; Count looks for a part of the line, so
    // the rest does not matter.
    struct Lines {
        const char* operation;
        const char* success;
        const char* failure;
    };
    const Lines lines[] = {{"query", "CHECK SENSOR STATUS SUCCESS", "CHECK SENSOR STATUS FAILED"},
                           {"scan", "READ BARCODE DATA SUCCESS, DATA: ", "READ BARCODE DATA FAILED"},
                           {"front", "MOVE TO FRONT POSITION SUCCESS", "MOVE TO FRONT POSITION FAILED"},
                           {"eject", "EJECT CARD SUCCESS", "EJECT CARD FAILED"},
                           {"retain", "RETAIN CARD SUCCESS", "RETAIN CARD FAILED"}};
    // Each call must have left exactly one line, a success or a failure. The failure text is the
    // same for every reason, so its count is compared with the sum of the failures and not with a
    // single reason.
    for (const Lines& line : lines) {
        const QJsonObject total = JsonRow(report, -1, line.operation);
        EXPECT_EQ(Count(messages, line.success), total["successes"].toInt()) << line.operation;
        EXPECT_EQ(Count(messages, line.failure), total["failures"].toInt()) << line.operation;
    }
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last(), "TEST HAS STOP");
}

// No --addresses here: the program probes the bus and tests the addresses that answered, so the
// report must list 0, 3 and 12 by itself. The run is in Chinese, which also checks that the
// engine's messages follow --lang.
TEST(RunnerAgainstSimulator, ProbeResetsEveryAddressAndRecordsTheVersions) {
    sim::SimOptions options = FeedingBus({0, 3, 12}, 5);
    options.bus.firmware = "V2.1 TEST";
    SimulatedBus bus(options);
    const std::string json = bus.File("run.json"), log = bus.File("run.log");

    const Outcome outcome =
        RunProgram({"--port", bus.Port(), "--passes", "2", "--lang", "zh", "--log", log, "--report", json, "--quiet"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const sim::SimRecord record = bus.Record();
    const QJsonObject report = ParseJsonReport(ReadFile(json));

    EXPECT_EQ(report["settings"]["addresses"].toArray(), QJsonArray({0, 3, 12}));
    EXPECT_TRUE(report["settings"]["probe"].toBool());
    EXPECT_EQ(report["settings"]["language"].toString(), "zh");
    for (const char* address : {"0", "3", "12"})
        EXPECT_EQ(report["settings"]["firmware"][QLatin1String(address)].toString(), "V2.1 TEST") << address;
    // Connect's probe: one reset at each of the sixteen addresses.
    for (std::size_t address = 0; address < 16; ++address) {
        // The record is const, so the command is looked up with find, and the ASSERT keeps the
        // next line from reading past the end of the map. Addresses without a device have an entry
        // too: the simulator counts the requests it saw, answered or not.
        const auto reset = record.addresses[address].commands.find(proto::ToByte(Command::Reset));
        ASSERT_NE(reset, record.addresses[address].commands.end()) << address;
        EXPECT_EQ(reset->second.seen, 1u) << address;
    }
    ExpectReportMatchesRecord(report, record);

    const QStringList messages = Messages(LogLines(log));
    ASSERT_GE(messages.size(), 4);
    // The probe's lines come first, in rising order of address, before the first pass. Three
    // devices answer, so messages 0 to 2 are theirs and message 3 is the first status query; the
    // size check above covers these four positions.
    EXPECT_EQ(messages.mid(0, 3), QStringList({QStringLiteral("设备连接成功，地址为：0，固件版本号为：V2.1 TEST"),
                                               QStringLiteral("设备连接成功，地址为：3，固件版本号为：V2.1 TEST"),
                                               QStringLiteral("设备连接成功，地址为：12，固件版本号为：V2.1 TEST")}));
    EXPECT_EQ(messages[3], QStringLiteral("地址为：0 查询设备状态成功"));
    EXPECT_EQ(Count(messages, QStringLiteral("获取条码信息成功，条码：")),
              JsonRow(report, -1, "scan")["successes"].toInt());
    EXPECT_EQ(messages.last(), QStringLiteral("测试已停止"));
}

// The calls of one operation at one address in the time series' minutes.
struct MinuteSums {
    // The counts are sums over the minutes. A reason that no minute names has no entry in
    // `reasons`, and reading it with [] gives 0.
    int attempts = 0, successes = 0, failures = 0;
    std::map<std::string, int> reasons;
};

// Walks the calls of every minute and adds up those that match both the operation and the address.
// An operation or address that does not occur gives zeros and not an error, so callers check that
// `attempts` is above 0 before they trust an equality.
MinuteSums SumMinutes(const QJsonArray& minutes, const QString& operation, int address) {
    MinuteSums sums;
    for (const QJsonValue& minute : minutes)
        for (const QJsonValue& call : minute["calls"].toArray()) {
            if (call["operation"].toString() != operation || call["address"].toInt() != address) continue;
            sums.attempts += call["attempts"].toInt();
            sums.successes += call["successes"].toInt();
            sums.failures += call["failures"].toInt();
            for (const QString& reason : call["failures_by_reason"].toObject().keys())
                sums.reasons[reason.toStdString()] += call["failures_by_reason"][reason].toInt();
        }
    return sums;
}

// A run a little over a minute long with known failure rates: every scan
// refused a quarter of the time, a fifth of the moves to the front lost and
// every eject refused. Its minutes and passes add up to the report's rows,
// which are the simulator's own record.
TEST(RunnerAgainstSimulator, TheTimeSeriesAddsUpToTheRecordOverMinutesAndPasses) {
    // The faults have known places: scans are refused at times, moves to the front are lost at
    // times, ejects are always refused, and queries have no fault. The checks on the minutes and
    // on the totals rely on exactly this, the seed included.
    sim::SimOptions options = FeedingBus({3, 8}, 23);
    options.bus.faults.failRate[proto::ToByte(Command::ReadBarcode)] = {0.25, Status::BarcodeUnreadable};
    options.bus.faults.dropRate[proto::ToByte(Command::EjectFront)] = 0.2;
    options.bus.faults.failRate[proto::ToByte(Command::EjectOut)] = {1.0, Status::Busy};
    SimulatedBus bus(options);
    const std::string json = bus.File("run.json");
    // Minute 0 covers the first 60 seconds, so a run of at least 61 s must have a minute 1 as
    // well, as the size check below requires. The test takes that long in real time; a shorter
    // duration would leave one bucket and nothing to add up.
    const Outcome outcome = RunProgram({"--port", bus.Port(), "--addresses", "3,8", "--ops", "scan,front,eject",
                                        "--duration", "61s", "--report", json, "--quiet"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const QJsonObject report = ParseJsonReport(ReadFile(json));
    ExpectReportMatchesRecord(report, bus.Record());

    const QJsonArray minutes = report["time_series"]["minutes"].toArray();
    ASSERT_GE(minutes.size(), 2) << "the run lasted past its first minute";
    // The number stored in a bucket must be its position in the array, so a minute cannot be left
    // out or come twice.
    for (qsizetype m = 0; m < minutes.size(); ++m) {
        SCOPED_TRACE("minute " + std::to_string(m));
        EXPECT_EQ(minutes[m]["minute"].toInt(), m);
        for (const QJsonValue& call : minutes[m]["calls"].toArray()) {
            const int attempts = call["attempts"].toInt(), successes = call["successes"].toInt();
            EXPECT_EQ(attempts, successes + call["failures"].toInt());
            // Every failure has exactly one reason: with 4 attempts and 1 success, the reasons
            // must add up to 3. A call counted under two reasons, or under none, shows here.
            int byReason = 0;
            for (const QJsonValue& count : call["failures_by_reason"].toObject()) byReason += count.toInt();
            EXPECT_EQ(byReason, call["failures"].toInt());
            const QJsonObject times = call["times_ms"].toObject();
            EXPECT_LE(times["min"].toDouble(), times["median"].toDouble());
            EXPECT_LE(times["median"].toDouble(), times["p95"].toDouble());
            EXPECT_LE(times["p95"].toDouble(), times["max"].toDouble());
            if (call["operation"].toString() == "eject") {
                EXPECT_EQ(successes, 0) << "every eject is refused";
            }
            if (call["operation"].toString() == "query") {
                EXPECT_EQ(successes, attempts);
            }
        }
    }
    // The per-address rows must be what the minutes add up to. ExpectReportMatchesRecord has
    // already compared the report with the simulator, so agreement here ties the time series to
    // the simulator's record as well.
    for (const QJsonValue& entry : report["addresses"].toArray()) {
        const int address = entry["address"].toInt();
        for (const QJsonValue& row : entry["operations"].toArray()) {
            const QString operation = row["operation"].toString();
            SCOPED_TRACE(std::to_string(address) + " " + operation.toStdString());
            // Not const, because [] below inserts a reason the minutes do not have. It then reads
            // 0 and differs from any count above 0 in the row, which is the wanted failure. The
            // check for more than 0 attempts keeps 0 == 0 from passing for an address the minutes
            // miss.
            MinuteSums sums = SumMinutes(minutes, operation, address);
            EXPECT_GT(sums.attempts, 0);
            EXPECT_EQ(sums.attempts, row["attempts"].toInt());
            EXPECT_EQ(sums.successes, row["successes"].toInt());
            EXPECT_EQ(sums.failures, row["failures"].toInt());
            for (const QString& reason : row["failures_by_reason"].toObject().keys())
                EXPECT_EQ(sums.reasons[reason.toStdString()], row["failures_by_reason"][reason].toInt())
                    << reason.toStdString();
        }
    }
    // The rates the failures were injected at show: every eject refused,
    // some scans refused, some moves lost, nothing else.
    EXPECT_EQ(JsonRow(report, -1, "eject")["failures_by_reason"]["device_refused"].toInt(),
              JsonRow(report, -1, "eject")["attempts"].toInt());
    // Scans and moves fail by chance, at rates of 0.25 and 0.2, so only a count above zero can be
    // asked of them. The ejects fail at rate 1.0 and are compared exactly.
    EXPECT_GT(JsonRow(report, -1, "scan")["failures_by_reason"]["device_refused"].toInt(), 0);
    EXPECT_GT(JsonRow(report, -1, "front")["failures_by_reason"]["no_answer"].toInt(), 0);

    // One bucket per pass, ending in order, adding up to the totals.
    const QJsonArray passes = report["time_series"]["passes"].toArray();
    ASSERT_EQ(passes.size(), report["run"]["passes"].toInt());
    // Starts at 0 and the comparison is strict, so the first pass must end after the start of the
    // run and no two passes may end at the same time.
    double lastEnd = 0;
    std::map<QString, std::pair<int, int>> byPass;  // attempts, successes
    for (const QJsonValue& pass : passes) {
        EXPECT_GT(pass["end_s"].toDouble(), lastEnd);
        lastEnd = pass["end_s"].toDouble();
        for (const QJsonValue& counts : pass["operations"].toArray()) {
            // An operation may have several entries in a pass or none; they are added up under its
            // name, and reading a name that never came gives a pair of zeros, which then differs
            // from the totals.
            byPass[counts["operation"].toString()].first += counts["attempts"].toInt();
            byPass[counts["operation"].toString()].second += counts["successes"].toInt();
        }
    }
    EXPECT_GE(lastEnd, 61.0) << "the run stops after the pass that ends past its time";
    for (const char* operation : {"query", "scan", "front", "eject"}) {
        EXPECT_EQ(byPass[operation].first, JsonRow(report, -1, operation)["attempts"].toInt()) << operation;
        EXPECT_EQ(byPass[operation].second, JsonRow(report, -1, operation)["successes"].toInt()) << operation;
    }
}

struct ExitCase {
    std::vector<std::string> minRates;
    int exitCode;
    std::string summary;  // a line the summary must hold; empty: none
};

// Scans always fail and the other operations always succeed, so the rates are exactly 0 and 100 %
// and each case has one possible result.
TEST(RunnerAgainstSimulator, ExitCodeFollowsTheMinimumRates) {
    sim::SimOptions options = FeedingBus({4}, 3);
    options.bus.faults.failRate[proto::ToByte(Command::ReadBarcode)] = {1.0, Status::BarcodeUnreadable};
    SimulatedBus bus(options);
    // A minimum is met when the rate equals it: 100 % against 100 gives exit code 0. "scan=50"
    // fails, since 0 is below 50. A plain "90" applies to the scan as well as to the front: the
    // front's line says met, and the exit code is still 1 because the scan stays at 0 %.
    const std::vector<ExitCase> cases{
        {{}, 0, ""},
        {{"--min-rate", "scan=50"}, 1, "scan: 0.000 % (minimum 50.000 %) FELL SHORT\n"},
        {{"--min-rate", "front=100", "--min-rate", "eject=100", "--min-rate", "query=100"},
         0,
         "eject: 100.000 % (minimum 100.000 %) met\n"},
        {{"--min-rate", "90"}, 1, "front: 100.000 % (minimum 90.000 %) met\n"},
    };
    // The cases share one bus and one report path. Each run replaces the report before it, so the
    // file has to be read before the next case starts.
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.minRates));
        const std::string json = bus.File("exit.json");
        std::vector<std::string> args{"--port", bus.Port(), "--addresses", "4",      "--passes",
                                      "1",      "--report", json,          "--quiet"};
        args.insert(args.end(), c.minRates.begin(), c.minRates.end());
        const Outcome outcome = RunProgram(args);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.out << outcome.err;
        if (!c.summary.empty()) {
            EXPECT_NE(outcome.out.find(c.summary), std::string::npos) << outcome.out;
        }
        const QJsonObject report = ParseJsonReport(ReadFile(json));
        EXPECT_EQ(report["run"]["exit_code"].toInt(), c.exitCode);
        // Keeps the case from being empty: 0 % over no scans at all would say nothing about how a
        // minimum is applied.
        EXPECT_GT(JsonRow(report, -1, "scan")["attempts"].toInt(), 0) << "a card was in position";
    }
}

TEST(RunnerAgainstSimulator, StopsAfterThePassThatEndsPastTheDuration) {
    SimulatedBus bus(FeedingBus({7}, 9));
    const std::string json = bus.File("run.json");
    const Outcome outcome =
        RunProgram({"--port", bus.Port(), "--addresses", "7", "--duration", "1500ms", "--report", json, "--quiet"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const QJsonObject report = ParseJsonReport(ReadFile(json));
    EXPECT_EQ(report["run"]["stopped_by"].toString(), "duration");
    // Compared with == because 1.5 has an exact binary value; a duration such as 1.1 s would need
    // a tolerance.
    EXPECT_EQ(report["settings"]["duration_limit_s"].toDouble(), 1.5);
    const int passes = report["run"]["passes"].toInt();
    EXPECT_GE(passes, 1);
    // A pass queries an address once, so equal numbers mean that the last pass was neither cut
    // short after its query nor left out of the count when the time ran out.
    EXPECT_EQ(JsonRow(report, 7, "query")["attempts"].toInt(), passes);
    ExpectReportMatchesRecord(report, bus.Record());
}

struct RefusalCase {
    std::string name;
    // A function and not a finished list, because the port and the paths belong to a bus that
    // exists only when the test runs. `error` needs to be just a part of the line; the loop checks
    // separately that the line starts with the program's name and is the only one.
    std::function<std::vector<std::string>(SimulatedBus&)> args;
    std::string error;  // part of the one line
};

TEST(RunnerAgainstSimulator, RefusesBadInputBeforeTouchingAnyDevice) {
    SimulatedBus bus(FeedingBus({1}, 1));
    std::filesystem::create_directory(bus.File("folder.json"));
    {
        // Binding a Unix socket makes a file of that kind at the path, which is what the "report
        // path is a socket" case needs. The address starts zeroed and strncpy leaves its last byte
        // alone, so the path stays terminated; the path has to fit in sun_path, which is much
        // shorter than an ordinary path may be.
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, bus.File("socket.json").c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(socket);  // the socket file stays
    }
    // Each case breaks one thing: the options, the port, an output path, or the devices on the
    // bus. No case has --passes or --duration, since none may get as far as a first pass.
    const std::vector<RefusalCase> cases{
        {"unknown option",
         [](SimulatedBus& b) {
             return std::vector<std::string>{"--port", b.Port(), "--bogus"};
         },
         "unknown option 'bogus' (see tarkel_cycle --help)"},
        {"bad address list",
         [](SimulatedBus& b) {
             return std::vector<std::string>{"--port", b.Port(), "--addresses", "1,99"};
         },
         "--addresses: '99' is not an address"},
        {"port without a device",
         [](SimulatedBus&) {
             return std::vector<std::string>{"--port", "COM199"};
         },
         "cannot open port COM199 at 9600 baud"},
        {"a COMn whose link is missing from the port directory",
         [](SimulatedBus&) {
             return std::vector<std::string>{"--port", "COM3"};
         },
         "cannot open port COM3 at 9600 baud: no such port: " + bus.PortDir() +
             "/COM3 is missing; make it with: tarkel_ports link COM3 DEVICE, or set TARKEL_LEGACY_PORTS=1 to open "
             "/dev/ttyS2 as COM3"},
        {"report in a missing folder",
         [](SimulatedBus& b) {
             return std::vector<std::string>{"--port", b.Port(), "--report", b.File("missing/run.json")};
         },
         "cannot write the report: no such folder"},
        {"report path is a folder",
         [](SimulatedBus& b) {
             return std::vector<std::string>{"--port", b.Port(), "--report", b.File("folder.json")};
         },
         "is a folder"},
        {"report path is a socket",
         [](SimulatedBus& b) {
             return std::vector<std::string>{"--port", b.Port(), "--report", b.File("socket.json")};
         },
         "cannot write the report: '" + bus.File("socket.json") +
             "' is a socket: a socket cannot be written as a file"},
        {"log in a missing folder",
         [](SimulatedBus& b) {
             return std::vector<std::string>{"--port", b.Port(), "--log", b.File("missing/run.log")};
         },
         "cannot write the log: no such folder"},
        {"probe misses a listed address",
         [](SimulatedBus& b) {
             return std::vector<std::string>{"--port", b.Port(), "--probe", "--addresses", "1,4"};
         },
         "address 4 did not answer the probe on COM21"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = RunProgram(c.args(bus));
        EXPECT_EQ(outcome.exitCode, kExitUsage);
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(outcome.err.starts_with("tarkel_cycle: ")) << outcome.err;
        EXPECT_NE(outcome.err.find(c.error), std::string::npos) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        // The cases share one bus, so this is a running count and must still be 0 after the last
        // one. It holds for the probe case too, although the probe sends resets: those are not
        // among the requests counted here.
        EXPECT_EQ(CycleRequestsSeen(bus.Record()), 0u) << "no device was asked to do anything";
    }
    EXPECT_FALSE(std::filesystem::exists(bus.File("missing")));
}

// Two ways to fail before the first pass. In the first run the port itself cannot be opened; in
// the second it opens, but the only device is silent, so the probe finds nobody.
TEST(RunnerAgainstSimulator, APortInUseOrASilentBusIsAPortError) {
    sim::SimOptions options = FeedingBus({6}, 1);
    options.bus.faults.silent = {6};
    SimulatedBus bus(options);

    // Opens the port through the library in this same process and keeps it, so the program's own
    // open finds it taken. It is closed straight after the run and before the checks, because the
    // second run needs the port free.
    const TARKEL_HANDLE taken = Tarkel_CommOpen(bus.Port().c_str());
    ASSERT_NE(taken, nullptr);
    Outcome outcome = RunProgram({"--port", bus.Port(), "--addresses", "6"});
    Tarkel_CommClose(taken);
    EXPECT_EQ(outcome.exitCode, kExitUsage);
    EXPECT_EQ(outcome.err,
              "tarkel_cycle: cannot open port COM21 at 9600 baud: another program holds " + bus.PortDir() + "/COM21\n");

    // Without --addresses the program has to probe. The error names the probe and not the port,
    // which shows that the port did open this time, at a baud rate other than the 9600 in the
    // message above.
    outcome = RunProgram({"--port", bus.Port(), "--baud", "19200"});
    EXPECT_EQ(outcome.exitCode, kExitUsage);
    EXPECT_EQ(outcome.err, "tarkel_cycle: no device answered the probe on COM21\n");
    EXPECT_EQ(CycleRequestsSeen(bus.Record()), 0u);
}

// The program on a thread of its own while the test pulls the line out.
struct UnpluggedRun {
    // The run's outcome together with its parsed outputs. They are read only after the program has
    // returned, so they hold its final state and not a checkpoint.
    Outcome outcome;
    QJsonObject report;
    std::vector<std::vector<std::string>> csv;
    QStringList messages;
};

// Starts the program, lets it work for 1.5 s, drops the line for `length`, calls `whileAway` on
// the test's own thread and waits for the end. `args` must bring a limit that leaves time for
// passes after the outage: with --duration 7 and 2 s away, about 3.5 s remain. The port, both
// reports, the log and --quiet are added here.
UnpluggedRun RunWithUnplug(SimulatedBus& bus, std::vector<std::string> args, std::chrono::milliseconds length,
                           const std::function<void()>& whileAway = {}) {
    const std::string json = bus.File("outage.json"), csv = bus.File("outage.csv"), log = bus.File("outage.log");
    args.insert(args.end(), {"--port", bus.Port(), "--report", json, "--report", csv, "--log", log, "--quiet"});
    // std::launch::async forces a thread of its own; with the default policy the run might start
    // only at run.get(), after the unplug. The lambda copies `args`, so the thread shares no list
    // with this function.
    auto run = std::async(std::launch::async, [args] { return RunProgram(args); });
    // Some passes with cards first, so that the line drops in the middle of the run.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(bus.Simulator().Unplug(length));
    if (whileAway) whileAway();
    // run.get() blocks until the program has returned. The files are parsed only after it, since
    // before that they could be missing or hold a checkpoint.
    UnpluggedRun result{run.get(), {}, {}, {}};
    result.report = ParseJsonReport(ReadFile(json));
    result.csv = ParseCsv(ReadFile(csv));
    result.messages = Messages(LogLines(log));
    return result;
}

// No call that found the port away is in any operation's counts.
void ExpectNoPortGoneInTheRates(const QJsonObject& report) {
    // toInt gives 0 for a missing key, so a report that does not name port_gone at all passes as
    // well as one that names it with 0.
    for (const QJsonValue& row : report["totals"].toArray())
        EXPECT_EQ(row["failures_by_reason"]["port_gone"].toInt(), 0) << row["operation"].toString().toStdString();
}

TEST(RunnerReconnecting, AnUnplugOfTwoSecondsIsOneOutageAndTheRunGoesOn) {
    SimulatedBus bus(FeedingBus({0, 1}, 21));
    const UnpluggedRun run = RunWithUnplug(bus, {"--duration", "7", "--addresses", "0,1"}, std::chrono::seconds(2));
    ASSERT_EQ(run.outcome.exitCode, kExitAllMet) << run.outcome.err;
    EXPECT_EQ(bus.Record().unplugs, 1u);

    const QJsonObject runPart = run.report["run"].toObject();
    EXPECT_EQ(runPart["stopped_by"].toString(), "duration");
    EXPECT_EQ(runPart["outage_count"].toInt(), 1);
    const QJsonArray outages = runPart["outages"].toArray();
    ASSERT_EQ(outages.size(), 1);
    const double seconds = outages[0]["seconds"].toDouble();
    // The lower limit leaves a tenth of a second of play: the program measures from when it
    // noticed the loss, not from the moment the line dropped. The upper limit is wide and only
    // rules out a time that makes no sense.
    EXPECT_GE(seconds, 1.9) << "the line was out for 2 s";
    EXPECT_LT(seconds, 60.0);
    EXPECT_EQ(runPart["outage_seconds"].toDouble(), seconds);
    // Compared as text, which puts times in order as long as the format goes from the largest unit
    // to the smallest with fixed widths. Keep that in mind when changing how the report writes
    // times.
    EXPECT_LT(outages[0]["start"].toString(), outages[0]["end"].toString());
    // The call that ran into the missing port is counted here and nowhere else. This bus has no
    // faults, so the totals below must show no failure of any reason, not just none of port_gone.
    EXPECT_GE(runPart["calls_during_outage"].toInt(), 1);
    ExpectNoPortGoneInTheRates(run.report);
    for (const QJsonValue& row : run.report["totals"].toArray())
        EXPECT_EQ(row["failures"].toInt(), 0) << row["operation"].toString().toStdString();

    // The same in the CSV report and the summary.
    EXPECT_EQ(CsvSetting(run.csv, "outages"), "1");
    EXPECT_EQ(CsvSetting(run.csv, "outage_seconds"), Fixed(seconds, 3));
    EXPECT_EQ(CsvSetting(run.csv, "calls_during_outage"), std::to_string(runPart["calls_during_outage"].toInt()));
    EXPECT_EQ(CsvSetting(run.csv, "outage_1_start"), outages[0]["start"].toString().toStdString());
    EXPECT_NE(run.outcome.out.find("outages: 1, " + Fixed(seconds, 3) + " s in all"), std::string::npos)
        << run.outcome.out;

    // The devices were probed again, and card operations succeeded after the port came back.
    const qsizetype back = run.messages.indexOf(QRegularExpression("^port COM21 back at .* after [0-9.]+ s$"));
    ASSERT_GE(back, 0) << run.messages.join('\n').toStdString();
    ASSERT_GT(back, run.messages.indexOf(QRegularExpression("^port COM21 gone at .*, reconnecting$")));
    const QStringList after = run.messages.mid(back + 1);
    // The run has --addresses and no --probe, so a connect line can come only from the probe made
    // when reconnecting. It must stand before the "back" line, because the port counts as back
    // only once the devices have answered.
    EXPECT_GE(Count(run.messages.mid(0, back), "CONNECT SUCCESS, ADDRESS: 1"), 1);
    EXPECT_GT(Count(after, "EJECT CARD SUCCESS"), 0);
    EXPECT_GT(Count(after, "READ BARCODE DATA SUCCESS"), 0);
    EXPECT_NE(run.outcome.err.find("port COM21 back at "), std::string::npos) << run.outcome.err;
}

// A tested address with no device behind it never answered before the
// outage, so the outage does not wait for it: the port is back once the
// devices that did answer answer again, and the silent address stays a
// no_answer failure of its own.
TEST(RunnerReconnecting, ASilentTestedAddressDoesNotHoldTheOutage) {
    SimulatedBus bus(FeedingBus({0, 1}, 25));
    const UnpluggedRun run = RunWithUnplug(bus, {"--duration", "7", "--addresses", "0,1,7"}, std::chrono::seconds(2));
    ASSERT_EQ(run.outcome.exitCode, kExitAllMet) << run.outcome.err;
    const QJsonObject runPart = run.report["run"].toObject();
    EXPECT_EQ(runPart["stopped_by"].toString(), "duration");
    const QJsonArray outages = runPart["outages"].toArray();
    // One outage of about 2 s. If the run waited for address 7, which has no device, the outage
    // would go on until the reconnect timeout; the limit of 5 s tells the two apart.
    ASSERT_EQ(outages.size(), 1);
    EXPECT_GE(outages[0]["seconds"].toDouble(), 1.9);
    EXPECT_LT(outages[0]["seconds"].toDouble(), 5.0) << "back with the line, not at the timeout";
    const qsizetype back = run.messages.indexOf(QRegularExpression("^port COM21 back at .* after [0-9.]+ s$"));
    ASSERT_GE(back, 0) << run.messages.join('\n').toStdString();
    EXPECT_GT(Count(run.messages.mid(back), "EJECT CARD SUCCESS"), 0);
    EXPECT_EQ(Count(run.messages.mid(back), "CONNECT SUCCESS, ADDRESS: 7"), 0);
    // Address 7 fails in every pass, before and after the outage, and those failures keep their
    // reason no_answer. The exit code is still kExitAllMet because no minimum rate was asked for.
    const QJsonObject silent = JsonRow(run.report, 7, "query");
    EXPECT_GT(silent["failures_by_reason"]["no_answer"].toInt(), 0);
    EXPECT_EQ(silent["successes"].toInt(), 0);
    ExpectNoPortGoneInTheRates(run.report);
}

// While the adapter is away its COMn link may lead to another terminal that
// opens (another adapter, or the legacy port where the user chose the legacy
// names): an open port is not the bus back until the tested devices answer
// the probe.
TEST(RunnerReconnecting, APortThatOpensWithoutTheDevicesIsNotBack) {
    sim::SimOptions options = FeedingBus({6}, 23);
    options.line.replaceLink = true;  // the simulator takes its name back when it returns
    SimulatedBus bus(options);
    // A pseudo-terminal stands in for another adapter: its other end opens like a serial line, but
    // nobody answers on it. It can be opened only after grantpt and unlockpt. ptsname returns a
    // shared buffer, so its text is copied into a string at once.
    const int stranger = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(stranger, 0);
    ASSERT_EQ(::grantpt(stranger), 0);
    ASSERT_EQ(::unlockpt(stranger), 0);
    const std::string strangerPath = ::ptsname(stranger);
    const std::filesystem::path link = std::filesystem::path(bus.PortDir()) / bus.Port();
    // The link is made while the simulator's own is away; create_symlink throws if the name is
    // still taken. The master end stays open until the run is over, because closing it would take
    // the terminal away and the program would find a port that does not open, which is a different
    // case.
    const UnpluggedRun run = RunWithUnplug(bus, {"--duration", "8", "--addresses", "6"}, std::chrono::seconds(3),
                                           [&] { std::filesystem::create_symlink(strangerPath, link); });
    ::close(stranger);
    ASSERT_EQ(run.outcome.exitCode, kExitAllMet) << run.outcome.err;

    const QJsonArray outages = run.report["run"]["outages"].toArray();
    ASSERT_EQ(outages.size(), 1) << "one outage, however many opens it took";
    EXPECT_GE(outages[0]["seconds"].toDouble(), 2.9) << "not back before the simulator was";
    const qsizetype gone = run.messages.indexOf(QRegularExpression("^port COM21 gone at .*, reconnecting$"));
    const qsizetype back = run.messages.indexOf(QRegularExpression("^port COM21 back at .* after [0-9.]+ s$"));
    ASSERT_GE(gone, 0);
    ASSERT_GT(back, gone);
    // Looked for between the "gone" and "back" lines, where only the attempts to reconnect write.
    // The text is Chinese although the run does not set --lang and its other lines are in English.
    EXPECT_GE(Count(run.messages.mid(gone, back - gone), QStringLiteral("设备连接失败")), 1)
        << "the stranger was opened and probed in vain";
    EXPECT_GT(Count(run.messages.mid(back), "EJECT CARD SUCCESS"), 0);
}

// udev removes a folder of links with its last link: while the adapter is
// away the port directory itself is missing. Every reopen of the outage is
// then "no such port" for the same link, as the first open resolved it, and
// never an open of the legacy port of the same number (/dev/ttyS20 for COM21),
// which the library's trace would name.
TEST(RunnerReconnecting, APortDirectoryRemovedDuringTheOutageOpensNothingElse) {
    SimulatedBus bus(FeedingBus({2}, 24));
    test::ScopedEnv notChosen("TARKEL_LEGACY_PORTS", nullptr);
    const std::string traceDir = bus.File("trace");
    // Turns on the library's own trace, which names each port it tries to open. It is set for the
    // whole process and not for one handle, so it is turned off after the run, before the files
    // are read and before other tests open ports.
    ASSERT_EQ(Tarkel_setlog(1, traceDir.c_str()), TARKEL_OK);
    const UnpluggedRun run = RunWithUnplug(bus, {"--duration", "7", "--addresses", "2"}, std::chrono::seconds(3),
                                           [&] { std::filesystem::remove_all(bus.PortDir()); });
    ASSERT_EQ(Tarkel_setlog(0, nullptr), TARKEL_OK);
    ASSERT_EQ(run.outcome.exitCode, kExitAllMet) << run.outcome.err;
    ASSERT_EQ(run.report["run"]["outages"].toArray().size(), 1);
    EXPECT_GT(
        Count(run.messages.mid(run.messages.indexOf(QRegularExpression("^port COM21 back at "))), "EJECT CARD SUCCESS"),
        0)
        << "back once the simulator made its folder and link again";

    std::string trace;
    // Joins all the trace files, in no particular order, so the checks below look only for texts
    // that stand within one line.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(traceDir))
        if (entry.is_regular_file()) trace += ReadFile(entry.path().string());
    const std::string link = (std::filesystem::path(bus.PortDir()) / "COM21").string();
    // This check gives the next one its meaning: the trace did record the failed reopens, so the
    // absence of ttyS20 means it was not opened and not that nothing was written. COMn matches
    // ttyS(n-1), hence 20 for COM21.
    EXPECT_NE(trace.find("no such port: " + link + " is missing"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("ttyS20 at "), std::string::npos) << "the legacy port was opened: " << trace;
}

// The line stays away for 8 s and the program waits 1.5 s, so it has to give up: the outage must
// last at least 1.5 s and less than 8. The 60 s duration is never reached; without the timeout the
// run would go on and end with another exit code.
TEST(RunnerReconnecting, APortThatStaysAwayPastTheTimeoutEndsTheRunWithExitCode3) {
    SimulatedBus bus(FeedingBus({3}, 22));
    // In Chinese: the outage lines follow --lang as the engine's lines do.
    const UnpluggedRun run =
        RunWithUnplug(bus, {"--duration", "60", "--addresses", "3", "--reconnect-timeout", "1.5", "--lang", "zh"},
                      std::chrono::seconds(8));
    EXPECT_EQ(run.outcome.exitCode, kExitPortLost) << run.outcome.err;

    // A complete report, which says why the run ended.
    const QJsonObject runPart = run.report["run"].toObject();
    EXPECT_EQ(runPart["exit_code"].toInt(), kExitPortLost);
    EXPECT_EQ(runPart["stopped_by"].toString(), "port_lost");
    EXPECT_EQ(run.report["settings"]["reconnect_timeout_s"].toDouble(), 1.5);
    ASSERT_EQ(runPart["outages"].toArray().size(), 1);
    const double seconds = runPart["outages"][0]["seconds"].toDouble();
    EXPECT_GE(seconds, 1.5);
    EXPECT_LT(seconds, 8.0) << "given up before the line came back";
    EXPECT_GE(runPart["calls_during_outage"].toInt(), 1);
    EXPECT_GE(runPart["passes"].toInt(), 1);
    EXPECT_GT(JsonRow(run.report, -1, "eject")["successes"].toInt(), 0) << "the run before the outage is reported";
    ExpectNoPortGoneInTheRates(run.report);
    EXPECT_EQ(CsvSetting(run.csv, "stopped_by"), "port_lost");
    EXPECT_EQ(CsvSetting(run.csv, "exit_code"), "3");
    EXPECT_EQ(CsvSetting(run.csv, "outages"), "1");
    EXPECT_NE(run.outcome.out.find("the port did not come back"), std::string::npos) << run.outcome.out;
    EXPECT_NE(run.outcome.out.find("report: "), std::string::npos);
    ASSERT_FALSE(run.messages.isEmpty());
    EXPECT_EQ(run.messages.last(), "测试已停止");
    const QRegularExpression gone("^端口 COM21 于 .* 断开，正在重新连接$"), lost("^端口 COM21 在 [0-9.]+ 秒内未恢复$");
    // Makes sure the "gone" line is there before the next check compares positions: indexOf gives
    // -1 for a missing line, and any found position would be greater than that.
    EXPECT_GE(run.messages.indexOf(gone), 0) << run.messages.join('\n').toStdString();
    EXPECT_GT(run.messages.indexOf(lost), run.messages.indexOf(gone)) << run.messages.join('\n').toStdString();
    EXPECT_NE(run.outcome.err.find("tarkel_cycle: 端口 COM21 在 "), std::string::npos) << run.outcome.err;
}

// Of every command the simulator counted: requests seen, and answers it sent
// that the library took (successes and refusals; no faults are injected).
struct SeenAndAnswered {
    std::uint64_t seen = 0, answered = 0;
};
// Adds up every command at every address, the probe's resets included. A request to an address
// without a device raises `seen` but not `answered`: a probe of sixteen addresses with two devices
// adds 16 to the first and 2 to the second.
SeenAndAnswered Totals(const sim::SimRecord& record) {
    SeenAndAnswered totals;
    for (const auto& address : record.addresses)
        for (const auto& [command, counts] : address.commands) {
            totals.seen += counts.seen;
            totals.answered += counts.ok + counts.Refused();
        }
    return totals;
}

TEST(RunnerCapture, HoldsEveryFrameOfTheRunFromTheProbeOn) {
    sim::SimOptions options = FeedingBus({0, 5}, 31);
    options.bus.faults.failRate[proto::ToByte(Command::EjectOut)] = {0.3, Status::Busy};
    SimulatedBus bus(options);
    const std::string json = bus.File("run.json"), capture = bus.File("run.pcapng");
    const Outcome outcome =
        RunProgram({"--port", bus.Port(), "--passes", "3", "--capture", capture, "--report", json, "--quiet"});
    ASSERT_EQ(outcome.exitCode, kExitAllMet) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const SeenAndAnswered totals = Totals(bus.Record());
    // The probe alone sends sixteen resets, one to each address, so a total above 16 shows that
    // the passes sent requests too.
    ASSERT_GT(totals.seen, 16u) << "the probe and the passes";

    const std::optional<test::PcapngFile> file = test::ReadPcapng(capture);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->interfaceNames, std::vector<std::string>{bus.Port()});
    std::uint64_t requests = 0, answers = 0;
    for (const test::PcapngPacket& packet : file->packets) {
        // Outbound packets are the requests. An inbound packet counts as an answer only if it has
        // no comment, so a change that puts comments on ordinary answers would break the equality
        // below. Refused ejects are answers too, and `answered` includes them.
        if (packet.flags == capture::kPacketOutbound) ++requests;
        if (packet.flags == capture::kPacketInbound && packet.comment.empty()) ++answers;
    }
    EXPECT_EQ(requests, totals.seen);
    EXPECT_EQ(answers, totals.answered);
}

TEST(RunnerCapture, DecodesWithTheDissector) {
    const char* path = std::getenv("PATH");
    std::string tshark;
    std::stringstream folders(path ? path : "");
    // Looks through PATH in order and stops at the first folder with an executable tshark; empty
    // entries are passed over. If none is found, the test is skipped and does not fail.
    for (std::string folder; tshark.empty() && std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/tshark").c_str(), X_OK) == 0) tshark = folder + "/tshark";
    if (tshark.empty()) GTEST_SKIP() << "tshark is not installed (apt-get install tshark); CI installs it";

    SimulatedBus bus(FeedingBus({2}, 32));
    const std::string capture = bus.File("run.pcapng");
    const Outcome outcome = RunProgram({"--port", bus.Port(), "--passes", "2", "--capture", capture, "--quiet"});
    ASSERT_EQ(outcome.exitCode, kExitAllMet) << outcome.err;
    const SeenAndAnswered totals = Totals(bus.Record());

    // The paths are put in single quotes for the shell, so they must not hold one themselves.
    // tshark prints one line per packet with the value of tarkel.kind, and its warnings are thrown
    // away, so only the exit status tells of a failure.
    const std::string command = "'" + tshark + "' -2 -X lua_script:'" TARKEL_DISSECTOR "' -r '" + capture +
                                "' -T fields -e tarkel.kind 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<std::string, std::uint64_t> kinds;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) ++kinds[std::string(line, std::strcspn(line, "\n"))];
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    // Reading a kind that never came inserts it with 0, which fails here unless nothing was sent.
    // A packet the dissector does not decode prints an empty line and becomes a third kind, which
    // the size check below catches.
    EXPECT_EQ(kinds["request"], totals.seen);
    EXPECT_EQ(kinds["answer"], totals.answered);
    EXPECT_EQ(kinds.size(), 2u) << "nothing but requests and answers";
}

// A missing folder is treated differently here than for --report and --log, which are refused
// before the run starts. For the capture the program reports one line, makes its passes, writes
// the other report and ends with kExitOutputIncomplete.
TEST(RunnerCapture, ACaptureThatCannotBeWrittenIsOneLineAndTheRunGoesOn) {
    SimulatedBus bus(FeedingBus({4}, 33));
    const std::string json = bus.File("run.json");
    const Outcome outcome = RunProgram({"--port", bus.Port(), "--passes", "1", "--capture",
                                        bus.File("missing/run.pcapng"), "--report", json, "--quiet"});
    EXPECT_EQ(outcome.exitCode, kExitOutputIncomplete);
    EXPECT_TRUE(outcome.err.starts_with("tarkel_cycle: cannot write the capture file: ")) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(ParseJsonReport(ReadFile(json))["run"]["passes"].toInt(), 1) << "the run went on";
    EXPECT_FALSE(std::filesystem::exists(bus.File("missing")));
}

// Outputs that fail only once the run is under way or at its end: each is one
// line on standard error and exit code 4, the run and the other outputs stand.
// The log, the capture and the CSV report are in the folder.
struct LateFailureCase {
    // errStarts and errHolds go together by position: line i must start with the one and contain
    // the other, so both need the same length.
    std::string name;
    std::string capture;                 // empty: the folder's own run.pcapng
    bool removeFolder;                   // the folder goes mid-run
    std::vector<std::string> errStarts;  // the error lines, in order
    std::vector<std::string> errHolds;   // ... and what each says
};

TEST(RunnerOutputs, ACaptureLogOrReportThatCannotBeCompletedIsOneLineAndExitCode4) {
    // Every write to /dev/full fails with "No space left on device", so the first case has one
    // error line, the capture's. In the second the log, the capture and the CSV report lose their
    // folder at once and must be reported in that order. The JSON report is kept outside the
    // folder, so it can show that the run was completed.
    const std::vector<LateFailureCase> cases{
        {"a full disk", "/dev/full", false, {"tarkel_cycle: capture "}, {"/dev/full: No space left on device"}},
        {"the folder removed mid-run",
         "",
         true,
         {"tarkel_cycle: cannot write the log: ", "tarkel_cycle: capture not complete: ",
          "tarkel_cycle: cannot write the report: "},
         {"run.log': the file was removed or replaced while it was written",
          "the file was removed or replaced while it was written", "run.csv"}},
    };
    for (const LateFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedBus bus(FeedingBus({4}, 34));
        const std::filesystem::path folder = bus.File("outputs");
        std::filesystem::create_directory(folder);
        const std::string capture = c.capture.empty() ? (folder / "run.pcapng").string() : c.capture;
        const std::string json = bus.File("run.json");
        const std::vector<std::string> args{"--port",    bus.Port(), "--passes", "3",
                                            "--capture", capture,    "--report", (folder / "run.csv").string(),
                                            "--report",  json,       "--log",    (folder / "run.log").string(),
                                            "--quiet"};
        auto run = std::async(std::launch::async, [args] { return RunProgram(args); });
        if (c.removeFolder) {
            // The wait has an end, so a run that never writes run.csv fails the checks below and
            // does not hang the test.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The start's checkpoint (run.csv) comes after the probe: the run is under way.
            while (!std::filesystem::exists(folder / "run.csv") && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The run makes only three passes, so this pause has to be shorter than they take;
            // otherwise the folder would go after the outputs were finished and no error would
            // come.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // some frames in it
            std::filesystem::remove_all(folder);
        }
        const Outcome outcome = run.get();
        EXPECT_EQ(outcome.exitCode, kExitOutputIncomplete) << outcome.out << outcome.err;
        std::vector<std::string> lines;
        std::istringstream err(outcome.err);
        for (std::string line; std::getline(err, line);) lines.push_back(line);
        // Fatal, because the loop below uses the line's number as an index into both lists of
        // expected texts.
        ASSERT_EQ(lines.size(), c.errStarts.size()) << outcome.err;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(lines[i].starts_with(c.errStarts[i])) << lines[i];
            EXPECT_NE(lines[i].find(c.errHolds[i]), std::string::npos) << lines[i];
        }
        EXPECT_EQ(ParseJsonReport(ReadFile(json))["run"]["passes"].toInt(), 3) << "the run and the other report stand";
        EXPECT_NE(outcome.out.find("summary: 3 passes"), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find("report: " + json), std::string::npos) << outcome.out;
    }
}

// What a report's path names decides how it is written: a regular file is
// replaced whole (a hard link to it keeps the old text), a link is written
// through to its file and stays a link, a FIFO is written in place for its
// reader; no temporary file is left beside any of them.
struct PathKindCase {
    // For each case the test calls prepare, runs the program, then calls received once and check
    // last. The order matters for the FIFO, whose text can be read only once and whose reader is
    // closed by `received`.
    std::string name;
    std::function<std::string(const std::filesystem::path& folder)> prepare;  // the path named
    std::function<std::string()> received;                                    // the report as its reader has it
    std::function<void(const std::filesystem::path& folder)> check;           // what is there after
};

// Sorted, because a directory is listed in no fixed order. The result is compared with an exact
// list, so any file left over, such as a temporary one, fails the check.
std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RunnerOutputs, ARegularFileIsReplacedALinkWrittenThroughAFifoWrittenInPlace) {
    namespace fs = std::filesystem;
    // Declared before the table because the lambdas hold references to both: each case sets a new
    // folder long after the lambdas were made, and the FIFO's prepare hands its descriptor to
    // `received` through `reader`.
    fs::path folder;
    int reader = -1;
    const std::vector<PathKindCase> cases{
        {"a regular file",
         [](const fs::path& f) {
             std::ofstream(f / "run.json") << "old";
             // A second name for the same file. If the program wrote into the file in place,
             // old.json would change with it; a new file moved to the path leaves "old" under this
             // name. The stream above is a temporary, so the text is already written and closed
             // here.
             fs::create_hard_link(f / "run.json", f / "old.json");
             return (f / "run.json").string();
         },
         [&folder] { return ReadFile(folder / "run.json"); },
         [](const fs::path& f) {
             EXPECT_EQ(ReadFile(f / "old.json"), "old") << "the old file was replaced, not written into";
             EXPECT_EQ(Names(f), (std::vector<std::string>{"old.json", "run.json"}));
         }},
        {"a link to a regular file",
         [](const fs::path& f) {
             std::ofstream(f / "target.json") << "old";
             // The target is relative, so it is resolved from the link's own folder, and
             // read_symlink must give back exactly this text. A program that replaced the link
             // would leave a regular file here and "old" in the target.
             fs::create_symlink("target.json", f / "link.json");
             return (f / "link.json").string();
         },
         [&folder] { return ReadFile(folder / "target.json"); },
         [](const fs::path& f) {
             EXPECT_TRUE(fs::is_symlink(f / "link.json"));
             EXPECT_EQ(fs::read_symlink(f / "link.json"), "target.json");
             EXPECT_EQ(Names(f), (std::vector<std::string>{"link.json", "target.json"}));
         }},
        {"a FIFO",
         [&reader](const fs::path& f) {
             EXPECT_EQ(::mkfifo((f / "fifo.json").c_str(), 0600), 0);
             // Opened before the run and without blocking, so the open returns at once with no
             // writer and the program's own open finds a reader waiting. Nothing is read until the
             // run is over, so the whole report has to fit in the pipe's buffer.
             reader = ::open((f / "fifo.json").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             return (f / "fifo.json").string();
         },
         [&reader] {
             std::string text;
             char buffer[4096];
             // Ends at 0, when no writer has the FIFO open any more, and also at -1, which a
             // non-blocking read gives when a writer is there but no data is.
             for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;)
                 text.append(buffer, static_cast<std::size_t>(got));
             ::close(std::exchange(reader, -1));
             return text;
         },
         [](const fs::path& f) {
             EXPECT_TRUE(fs::is_fifo(f / "fifo.json"));
             EXPECT_EQ(Names(f), (std::vector<std::string>{"fifo.json"}));
         }},
    };
    for (const PathKindCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedBus bus(FeedingBus({4}, 35));
        folder = bus.File("outputs");
        fs::create_directory(folder);
        const std::string path = c.prepare(folder);
        const Outcome outcome =
            RunProgram({"--port", bus.Port(), "--addresses", "4", "--passes", "1", "--report", path, "--quiet"});
        EXPECT_EQ(outcome.exitCode, kExitAllMet) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        EXPECT_NE(outcome.out.find("report: " + path), std::string::npos) << outcome.out;
        EXPECT_EQ(ParseJsonReport(c.received())["run"]["passes"].toInt(), 1);
        c.check(folder);
    }
}

// A character device is written in place and stays the device, whichever
// output names it (a report through a link, since its name gives its
// format; the link stays); /dev/full's "no space" is that output's one line
// and exit code 4, and the run and its other report stand.
struct DeviceCase {
    // The option that names the output, the device behind it, and how the error line has to start.
    // /dev/null takes everything, so those cases must end without an error; /dev/full refuses
    // every write.
    std::string option;
    std::string device;
    std::string error;  // the start of the one line; empty: none
};

TEST(RunnerOutputs, ACharacterDeviceIsWrittenInPlaceAndAWriteErrorIsExitCode4) {
    const std::vector<DeviceCase> cases{
        {"--report", "/dev/null", ""},
        {"--metrics-file", "/dev/null", ""},
        {"--log", "/dev/null", ""},
        {"--report", "/dev/full", "tarkel_cycle: cannot write the report: the character device '/dev/full': "},
        {"--metrics-file", "/dev/full",
         "tarkel_cycle: cannot write the metrics file: the character device '/dev/full': "},
        {"--log", "/dev/full", "tarkel_cycle: cannot write the log: the character device '/dev/full': "},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.option + " " + c.device);
        // Taken before and after the run. stat gives the type and the device number, so a regular
        // file put in the device's place, or another device, would be noticed.
        struct stat before {
        }, after{};
        ASSERT_EQ(::stat(c.device.c_str(), &before), 0);
        SimulatedBus bus(FeedingBus({4}, 36));
        const std::string json = bus.File("run.json");
        std::string path = c.device;
        // Only the report goes through a link, as a bare device name has no .json ending to choose
        // a format by. The metrics file and the log are given the device's own path.
        if (c.option == "--report") {
            path = bus.File("device.json");
            std::filesystem::create_symlink(c.device, path);
        }
        const Outcome outcome = RunProgram(
            {"--port", bus.Port(), "--addresses", "4", "--passes", "1", c.option, path, "--report", json, "--quiet"});
        // For the report, `path` is the link and must still be one. For the other options it
        // equals the device, and both sides are false.
        EXPECT_EQ(std::filesystem::is_symlink(path), path != c.device);
        ASSERT_EQ(::stat(c.device.c_str(), &after), 0);
        EXPECT_TRUE(S_ISCHR(after.st_mode)) << "still the device";
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(ParseJsonReport(ReadFile(json))["run"]["passes"].toInt(), 1) << "the run and its report stand";
        // The /dev/null cases end here. What follows expects an error line, which only the
        // /dev/full cases have.
        if (c.error.empty()) {
            EXPECT_EQ(outcome.exitCode, kExitAllMet);
            EXPECT_EQ(outcome.err, "");
            continue;
        }
        EXPECT_EQ(outcome.exitCode, kExitOutputIncomplete);
        EXPECT_TRUE(outcome.err.starts_with(c.error)) << outcome.err;
        EXPECT_NE(outcome.err.find("No space left on device"), std::string::npos) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
}

}  // namespace
}  // namespace tarkel::runner
