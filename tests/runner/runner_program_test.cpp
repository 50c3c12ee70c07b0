// The tarkel_cycle program as a child process against the in-process
// simulator: exit codes and one-line errors, and a stop signal in the middle
// of a run, which ends it at the end of the pass with a complete report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pcapng_reader.h"
#include "pcapng_writer.h"
#include "protocol/commands.h"
#include "runner_test_support.h"
#include "sim_run.h"
#include "test_support.h"

extern char** environ;

namespace tarkel::runner {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = 30s;

// A tarkel_cycle child with standard input from /dev/null and its two
// outputs in pipes; killed and reaped if a test leaves it running.
class CycleProcess {
public:
    explicit CycleProcess(std::vector<std::string> args, std::string program = TARKEL_CYCLE_EXE) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        fds_[0] = out[0];
        fds_[1] = err[0];
    }
    ~CycleProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    CycleProcess(const CycleProcess&) = delete;
    CycleProcess& operator=(const CycleProcess&) = delete;

    bool Started() const { return pid_ > 0; }

    // Reads until standard output (0) or error (1) holds `text`.
    bool WaitFor(int stream, const std::string& text) {
        const auto deadline = Clock::now() + kWait;
        while (texts_[stream].find(text) == std::string::npos) {
            if (Clock::now() > deadline || !ReadSome(100ms)) return false;
        }
        return true;
    }

    void Signal(int signal) { ::kill(pid_, signal); }

    // The exit status (128 + n when ended by signal n), or -1 if it did not
    // end in time. Reads the outputs to their end.
    int Finish() {
        const auto deadline = Clock::now() + kWait;
        while (Clock::now() < deadline) {
            ReadSome(50ms);
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                while (ReadSome(0ms)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return -1;
    }

    const std::string& Out() const { return texts_[0]; }
    const std::string& Err() const { return texts_[1]; }

private:
    // False at the end of both outputs.
    bool ReadSome(std::chrono::milliseconds wait) {
        pollfd polled[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
        if (fds_[0] < 0 && fds_[1] < 0) return false;
        if (::poll(polled, 2, static_cast<int>(wait.count())) <= 0) return fds_[0] >= 0 || fds_[1] >= 0;
        for (int i = 0; i < 2; ++i) {
            if (polled[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds_[i], buffer, sizeof buffer);
            if (got > 0) {
                texts_[i].append(buffer, static_cast<std::size_t>(got));
            } else {
                ::close(fds_[i]);
                fds_[i] = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
    std::string texts_[2];
};

// The last line of the output that starts with "passes ".
std::string LastProgressLine(const std::string& out) {
    std::string last;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        if (out.compare(start, 7, "passes ") == 0) last = out.substr(start, end - start);
    return last;
}

TEST(CycleProgram, HelpAndUsageErrors) {
    SimulatedBus bus(FeedingBus({0}, 1));
    {
        CycleProcess help({"--help"});
        ASSERT_TRUE(help.Started());
        EXPECT_EQ(help.Finish(), 0);
        EXPECT_TRUE(help.Out().starts_with("Usage: tarkel_cycle --port COMn|PATH")) << help.Out();
    }
    const std::vector<std::vector<std::string>> cases{
        {"--port", bus.Port(), "--nonsense"},
        {"--port", bus.Port(), "--addresses", "0-20"},
        {"--port", bus.Port(), "--report", bus.File("missing/run.csv")},
        {"--port", "COM198"},
        {"--port", bus.Port(), "--probe", "--addresses", "0,9"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        CycleProcess cycle(args);
        ASSERT_TRUE(cycle.Started());
        EXPECT_EQ(cycle.Finish(), 2);
        EXPECT_EQ(cycle.Out(), "");
        EXPECT_TRUE(cycle.Err().starts_with("tarkel_cycle: ")) << cycle.Err();
        EXPECT_EQ(std::count(cycle.Err().begin(), cycle.Err().end(), '\n'), 1) << cycle.Err();
    }
    EXPECT_EQ(CycleRequestsSeen(bus.Record()), 0u);
}

struct StopCase {
    int signal;
    std::vector<std::string> extra;
    int exitCode;
};

TEST(CycleProgram, AStopSignalEndsThePassAndTheReportIsComplete) {
    const StopCase cases[] = {{SIGINT, {}, 0}, {SIGTERM, {"--min-rate", "scan=50"}, 1}};
    for (const StopCase& c : cases) {
        SCOPED_TRACE(::strsignal(c.signal));
        sim::SimOptions options = FeedingBus({1, 4}, 17);
        options.bus.faults.failRate[proto::ToByte(proto::Command::ReadBarcode)] = {1.0,
                                                                                   proto::Status::BarcodeUnreadable};
        SimulatedBus bus(options);
        const std::string json = bus.File("out/run.json"), csv = bus.File("out/run.csv"), log = bus.File("out/run.log");
        std::filesystem::create_directory(bus.File("out"));
        std::vector<std::string> args{
            "--port", bus.Port(), "--addresses",         "1,4", "--report", json, "--report", csv,
            "--log",  log,        "--progress-interval", "0.05"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());

        CycleProcess cycle(args);
        ASSERT_TRUE(cycle.Started());
        ASSERT_TRUE(cycle.WaitFor(0, "passes 2 ")) << cycle.Out() << cycle.Err();
        cycle.Signal(c.signal);
        EXPECT_EQ(cycle.Finish(), c.exitCode) << cycle.Err();
        EXPECT_NE(cycle.Err().find("stopping at the end of this pass"), std::string::npos) << cycle.Err();
        EXPECT_NE(cycle.Out().find("report: " + json + "\n"), std::string::npos) << cycle.Out();
        const std::string lastProgress = LastProgressLine(cycle.Out());

        const QJsonObject report = ParseJsonReport(ReadFile(json));
        ASSERT_FALSE(report.isEmpty()) << ReadFile(json);
        EXPECT_EQ(report["run"]["stopped_by"].toString(), "signal");
        EXPECT_EQ(report["run"]["exit_code"].toInt(), c.exitCode);
        EXPECT_FALSE(report["run"]["end"].toString().isEmpty());
        const int passes = report["run"]["passes"].toInt();
        EXPECT_GE(passes, 2);
        EXPECT_NE(cycle.Out().find("summary: " + std::to_string(passes) + " passes, stopped by signal\nADDRESS"),
                  std::string::npos)
            << "the summary after Ctrl-C too: " << cycle.Out();
        // The pass under way when the signal came ran to its end: every
        // complete pass asked each address exactly once, and no other asked.
        for (int address : {1, 4}) EXPECT_EQ(JsonRow(report, address, "query")["attempts"].toInt(), passes);
        ExpectReportMatchesRecord(report, bus.Record());
        // The last progress line shows the final counts.
        std::string counts = "passes " + std::to_string(passes) + " ";
        EXPECT_TRUE(lastProgress.starts_with(counts)) << lastProgress;
        for (const char* operation : {"scan", "front", "eject"}) {
            const QJsonObject total = JsonRow(report, -1, operation);
            counts = std::string(operation) + " " + std::to_string(total["successes"].toInt()) + "/" +
                     std::to_string(total["attempts"].toInt()) + " " + total["rate_text"].toString().toStdString();
            EXPECT_NE(lastProgress.find(counts), std::string::npos) << lastProgress << " has no " << counts;
        }

        const auto rows = ParseCsv(ReadFile(csv));
        EXPECT_EQ(CsvSetting(rows, "stopped_by"), "signal");
        EXPECT_EQ(CsvSetting(rows, "passes"), std::to_string(passes));
        EXPECT_EQ(testing::CsvField(CsvStatisticsRow(rows, "all", "scan"), "met"), c.exitCode == 0 ? "yes" : "no");
        EXPECT_TRUE(ReadFile(log).ends_with("TEST HAS STOP\n"));

        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(bus.File("out")))
            files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"run.csv", "run.json", "run.log"})) << "no temporary file left";
    }
}

// A log rotation renames the log away, with or without a SIGHUP after it:
// the run goes on, the renamed file keeps what was written, and the next
// lines go to a new file at the path. Nothing is lost and nothing fails.
TEST(CycleProgram, ARotatedLogGoesOnInANewFile) {
    SimulatedBus bus(FeedingBus({2}, 19));
    const std::string log = bus.File("run.log");
    CycleProcess cycle({"--port", bus.Port(), "--addresses", "2", "--log", log, "--progress-interval", "0.05"});
    ASSERT_TRUE(cycle.Started());
    ASSERT_TRUE(cycle.WaitFor(0, "passes 2 ")) << cycle.Out() << cycle.Err();
    std::filesystem::rename(log, log + ".1");
    cycle.Signal(SIGHUP);  // as logrotate's postrotate does
    ASSERT_TRUE(cycle.WaitFor(0, "passes 4 ")) << cycle.Out() << cycle.Err();
    std::filesystem::rename(log, log + ".2");  // no signal this time
    ASSERT_TRUE(cycle.WaitFor(0, "passes 6 ")) << cycle.Out() << cycle.Err();
    cycle.Signal(SIGINT);
    EXPECT_EQ(cycle.Finish(), 0) << cycle.Err();
    EXPECT_EQ(cycle.Err().find("cannot write the log"), std::string::npos) << cycle.Err();
    std::size_t lines = 0;
    for (const std::string& name : {log + ".1", log + ".2", log}) {
        const std::string text = ReadFile(name);
        EXPECT_NE(text.find("SUCCESS"), std::string::npos) << name << ": " << text;
        lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    EXPECT_TRUE(ReadFile(log).ends_with("TEST HAS STOP\n"));
    EXPECT_GE(lines, 6u * 4u) << "four card operations a pass, six passes at least";
}

// A run killed without warning (SIGKILL, a power cut) keeps its last
// checkpoint: valid reports that say they are not final, and a capture that
// holds at least every call those reports count, readable to its end.
TEST(CycleProgram, AKilledRunKeepsItsLastCheckpointAndItsCapture) {
    SimulatedBus bus(FeedingBus({1, 4}, 23));
    const std::string json = bus.File("out/run.json"), csv = bus.File("out/run.csv"),
                      capture = bus.File("out/run.pcapng");
    std::filesystem::create_directory(bus.File("out"));
    CycleProcess cycle({"--port", bus.Port(), "--addresses", "1,4", "--report", json, "--report", csv, "--capture",
                        capture, "--checkpoint", "0.2", "--progress-interval", "0.05"});
    ASSERT_TRUE(cycle.Started());
    ASSERT_TRUE(cycle.WaitFor(0, "passes 3 ")) << cycle.Out() << cycle.Err();
    std::this_thread::sleep_for(500ms);  // a checkpoint after the third pass
    cycle.Signal(SIGKILL);
    ASSERT_EQ(cycle.Finish(), 128 + SIGKILL);
    EXPECT_EQ(cycle.Err(), "");

    const QJsonObject report = ParseJsonReport(ReadFile(json));
    ASSERT_FALSE(report.isEmpty()) << ReadFile(json);
    const QJsonObject run = report["run"].toObject();
    EXPECT_FALSE(run["final"].toBool(true));
    EXPECT_FALSE(run["checkpoint"].toString().isEmpty());
    EXPECT_TRUE(run["exit_code"].isNull());
    const int passes = run["passes"].toInt();
    EXPECT_GE(passes, 3);
    std::uint64_t attempts = 0;
    for (const char* operation : {"query", "scan", "front", "eject"})
        attempts += static_cast<std::uint64_t>(JsonRow(report, -1, operation)["attempts"].toInt());
    for (int address : {1, 4}) EXPECT_GE(JsonRow(report, address, "query")["attempts"].toInt(), passes);
    const auto rows = ParseCsv(ReadFile(csv));
    EXPECT_EQ(CsvSetting(rows, "final"), "no");
    EXPECT_EQ(CsvSetting(rows, "checkpoint"), run["checkpoint"].toString().toStdString());

    // Every call the checkpoint counts reached the capture's disk before it.
    const std::optional<test::PcapngFile> file = test::ReadPcapng(capture);
    ASSERT_TRUE(file.has_value()) << "the capture ends after a whole block";
    std::uint64_t requests = 0;
    for (const test::PcapngPacket& packet : file->packets)
        if (packet.flags == capture::kPacketOutbound) ++requests;
    EXPECT_GE(requests, attempts);

    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(bus.File("out")))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"run.csv", "run.json", "run.pcapng"})) << "no temporary file left";
}

TEST(CycleProgram, ASecondSignalEndsItAtOnce) {
    // Slow answers and four silent addresses (each costs a no-answer wait) make
    // a pass last about two seconds, so the second signal comes while the pass
    // that the first one asked to finish is still running, even on a loaded
    // machine.
    sim::SimOptions options = FeedingBus({1, 2, 3, 4}, 2);
    options.bus.faults.slow = std::chrono::milliseconds(100);
    SimulatedBus bus(options);
    const std::string json = bus.File("run.json");
    CycleProcess cycle({"--port", bus.Port(), "--addresses", "1-8", "--report", json, "--progress-interval", "0.05"});
    ASSERT_TRUE(cycle.Started());
    ASSERT_TRUE(cycle.WaitFor(0, "passes 1 ")) << cycle.Out() << cycle.Err();
    cycle.Signal(SIGINT);
    ASSERT_TRUE(cycle.WaitFor(1, "stopping at the end of this pass"));
    cycle.Signal(SIGINT);
    EXPECT_EQ(cycle.Finish(), 128 + SIGINT);
    // No final report: only the last checkpoint, which says so.
    EXPECT_FALSE(ParseJsonReport(ReadFile(json))["run"]["final"].toBool(true)) << ReadFile(json);
}

// Where --report FILE.html finds tarkel_report: beside the running
// tarkel_cycle first, then on PATH. The page is drawn from the JSON report
// (a temporary one when none was asked for); a page that cannot be made is
// one line, and the other reports and the exit code stand.
struct HtmlCase {
    std::string name;
    std::string besideScript;  // a tarkel_report beside the program; empty: none
    bool realOnPath;           // the built tarkel_report on PATH
    std::string errLine;       // the one error line; empty: none
    std::string pageHolds;     // a text of the page; empty: no page
};

TEST(CycleProgram, AnHtmlReportComesFromTarkelReportBesideOrOnPath) {
    std::vector<HtmlCase> cases{
        {"none anywhere", "", false, "tarkel_report not found beside tarkel_cycle or on PATH", ""},
        {"beside wins over PATH", "#!/bin/sh\necho \"beside $1 $3 ${4##*/}\" > \"$2\"\n", true, "",
         "beside -o -- run.json"},
        {"one that fails says why", "#!/bin/sh\necho 'tarkel_report: the page went wrong' >&2\nexit 2\n", false,
         "tarkel_report: the page went wrong", ""},
        {"its own line, not a library's warning before it",
         "#!/bin/sh\necho 'qt.qpa.xcb: some warning' >&2\necho 'tarkel_report: cannot write x' >&2\nexit 1\n", false,
         "tarkel_report: cannot write x", ""},
    };
#ifdef TARKEL_REPORT_DIR
    cases.push_back({"the real one on PATH", "", true, "", "<svg"});
#endif
    for (const HtmlCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedBus bus(FeedingBus({2}, 4));
        // The program in a folder of its own, with or without a tarkel_report beside it.
        const std::filesystem::path bin = bus.File("bin"), empty = bus.File("empty"), out = bus.File("out");
        for (const auto& folder : {bin, empty, out}) std::filesystem::create_directory(folder);
        std::filesystem::copy_file(TARKEL_CYCLE_EXE, bin / "tarkel_cycle");
        if (!c.besideScript.empty()) {
            std::ofstream(bin / "tarkel_report") << c.besideScript;
            std::filesystem::permissions(bin / "tarkel_report", std::filesystem::perms::owner_all);
        }
        std::string path = empty.string();
#ifdef TARKEL_REPORT_DIR
        if (c.realOnPath) path = std::string(TARKEL_REPORT_DIR) + ":" + path;
#endif
        const test::ScopedEnv pathForChild("PATH", path.c_str());
        const std::string html = (out / "run.html").string(), csv = (out / "run.csv").string();
        // The HTML page asked for before the report it is drawn from.
        std::vector<std::string> args{"--port", bus.Port(), "--addresses", "2",        "--passes",
                                      "1",      "--report", html,          "--report", csv};
        if (c.name == "beside wins over PATH") args.insert(args.end(), {"--report", (out / "run.json").string()});
        CycleProcess cycle(args, (bin / "tarkel_cycle").string());
        ASSERT_TRUE(cycle.Started());
        EXPECT_EQ(cycle.Finish(), c.errLine.empty() ? 0 : 4) << cycle.Err() << " (4: an output not completed)";

        EXPECT_NE(cycle.Out().find("report: " + csv + "\n"), std::string::npos) << cycle.Out();
        if (c.errLine.empty()) {
            EXPECT_EQ(cycle.Err(), "");
            EXPECT_NE(cycle.Out().find("report: " + html + "\n"), std::string::npos) << cycle.Out();
        } else {
            EXPECT_EQ(cycle.Err(), "tarkel_cycle: no HTML report " + html + ": " + c.errLine + "\n");
        }
        if (c.pageHolds.empty()) {
            EXPECT_FALSE(std::filesystem::exists(html));
        } else {
            EXPECT_NE(ReadFile(html).find(c.pageHolds), std::string::npos) << ReadFile(html).substr(0, 200);
        }
        EXPECT_TRUE(std::filesystem::exists(csv)) << "the other reports are written";
        // Nothing but the reports asked for is left: the temporary JSON report is gone.
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "run.html" || name == "run.csv" || name == "run.json") << name;
        }
    }
}

#ifdef TARKEL_REPORT_DIR
// A build tree is laid out as an installed one: the built tarkel_cycle, run
// where the build put it and with nothing on PATH, finds the built
// tarkel_report beside it and writes the page.
TEST(CycleProgram, TheBuiltProgramFindsTheBuiltTarkelReportBesideIt) {
    SimulatedBus bus(FeedingBus({2}, 4));
    const std::filesystem::path empty = bus.File("empty");
    std::filesystem::create_directory(empty);
    const test::ScopedEnv pathForChild("PATH", empty.c_str());
    const std::string html = bus.File("run.html");
    CycleProcess cycle({"--port", bus.Port(), "--addresses", "2", "--passes", "1", "--report", html});
    ASSERT_TRUE(cycle.Started());
    EXPECT_EQ(cycle.Finish(), 0) << cycle.Err();
    EXPECT_EQ(cycle.Err(), "");
    EXPECT_NE(ReadFile(html).find("<svg"), std::string::npos);
}
#endif

}  // namespace
}  // namespace tarkel::runner
