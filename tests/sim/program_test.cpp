// The tarkel_sim program as the demo and the endurance runner use it: in the
// background with standard input at /dev/null, stopped by a signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "pty_test_support.h"

// Runs the simulator program as a child process and judges it from outside: by the lines it
// prints, its exit status, the link it publishes for its port and the record file it leaves.
// SimProcess starts the child with a pipe for its output, and the tests read from that pipe to
// learn when the child is ready. Finish then signals it if asked, waits for its end and collects
// the exit status. A child that was not collected is killed by the destructor, so a failed check
// doesn't leave one behind.
extern char** environ;

namespace tarkel::sim::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A tarkel_sim child with standard input from /dev/null and standard output
// (with `Errors::Piped` also standard error) in a pipe; killed and reaped
// if a test leaves it running.
class SimProcess {
public:
    // Piped sends both streams into the same pipe, so AllOutput returns them mixed in the order
    // they were written.
    enum class Errors { Shown, Piped };

    // Failure is not reported here: if the pipe or the spawn fails, pid_ is -1 and Started()
    // returns false. Tests must check that before they call anything else.
    explicit SimProcess(std::vector<std::string> args, Errors errors = Errors::Shown) {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (errors == Errors::Piped) ::posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        ::posix_spawn_file_actions_addclose(&actions, out[0]);
        args.insert(args.begin(), TARKEL_SIM_EXE);
        std::vector<char*> argv;
        // These pointers reach into the strings of args, so args must not change from here until
        // the spawn is done.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // posix_spawn returns the error number directly, and pid_ has no dependable value after a
        // failure, so it is set back to -1.
        if (::posix_spawn(&pid_, TARKEL_SIM_EXE, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent has closed its own writing end just before. While that stayed open, reads
        // would never see the end of the output.
        output_ = out[0];
    }
    ~SimProcess() {
        // The check also protects the kill: a pid of -1 would send SIGKILL to every process this
        // user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) ::close(output_);
    }
    // A copy would kill the same child and close the same descriptor a second time.
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Started() const { return pid_ > 0; }

    // The next line the program prints, waiting up to five seconds.
    std::string NextLine() {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        char c = 0;
        // Reads one byte at a time so that whatever follows the newline stays in the pipe for the
        // next call. The newline is dropped, and at the end of output or at the deadline the part
        // read so far is returned.
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fds{output_, POLLIN, 0};
            // The short poll lets the loop look at the deadline again every 100 ms even when
            // nothing arrives.
            if (::poll(&fds, 1, 100) <= 0) continue;
            if (::read(output_, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        return line;
    }

    // Everything the program wrote until it closed its output, waiting up to five seconds.
    std::string AllOutput() {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fds{output_, POLLIN, 0};
            if (::poll(&fds, 1, 100) <= 0) continue;
            const ssize_t got = ::read(output_, buffer, sizeof buffer);
            // Zero means that every writing end is closed, which normally happens when the child
            // exits.
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

    // Exit status after `signal` (0: none sent), or -1 if it did not end within five seconds.
    int Finish(int signal) {
        if (signal != 0) ::kill(pid_, signal);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            // WNOHANG keeps this from blocking, so the five-second limit can take effect on a
            // child that hangs.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The child is collected and its pid may be reused, so the destructor must no
                // longer signal it.
                pid_ = -1;
                // Death by a signal is reported the way shells do it: SIGTERM, 15, gives 143,
                // which can't be mistaken for a clean exit with 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    // With WNOHANG, waitpid returns 0 only while the child exists and has not ended.
    bool StillRunning() { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

TEST(SimProgram, KeepsServingAfterInputClosesAndCleansUpOnSigterm) {
    TempDir temp;
    const fs::path record = temp.Path() / "record.json";
    SimProcess sim(
        {"--port", "COM9", "--port-dir", temp.Path().string(), "--devices", "1,5", "--record-file", record.string()});
    ASSERT_TRUE(sim.Started());
    // Waiting for this line is also the synchronisation: the link is looked for only after the
    // program says it is listening.
    const std::string line = sim.NextLine();
    EXPECT_NE(line.find("listening on COM9 = /dev/pts/"), std::string::npos) << line;
    EXPECT_NE(line.find("devices 1,5"), std::string::npos) << line;
    const fs::path link = temp.Path() / "COM9";
    ASSERT_TRUE(fs::is_symlink(link));

    RawHost host(link.string());
    ASSERT_TRUE(host.Open());
    ASSERT_TRUE(host.Send(proto::EncodeFrame(proto::kRequestStart, {5, 1, 0x10, {}})));
    const auto answer = host.Receive();
    ASSERT_TRUE(answer);
    // The first data byte is not part of the firmware text, so the comparison starts at the
    // second.
    EXPECT_EQ(std::string(answer->data.begin() + 1, answer->data.end()), "TARKEL-SIM V1.0");

    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(sim.StillRunning()) << "standard input at end of file does not stop it";
    EXPECT_EQ(sim.Finish(SIGTERM), 0);
    // symlink_status looks at the link itself. A plain exists would follow it and also report a
    // leftover link with a vanished target as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    std::stringstream json;
    json << std::ifstream(record).rdbuf();
    // The fragment ends after the ok count, so the counters behind it may change without breaking
    // this test.
    EXPECT_NE(json.str().find(R"({"address":5,"device":true,"commands":{"RESET":{"seen":1,"ok":1,)"), std::string::npos)
        << json.str();
}

TEST(SimProgram, QuitsOnEndOfInputWhenToldAndRefusesBadOptions) {
    TempDir temp;
    SimProcess sim({"--port", "COM2", "--port-dir", temp.Path().string(), "--quit-on-eof"});
    ASSERT_TRUE(sim.Started());
    // No signal is sent; /dev/null is at its end from the first read, and that alone must stop the
    // program.
    EXPECT_EQ(sim.Finish(0), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp.Path() / "COM2")));

    // A bad value (the simulator's own check) and a bad option (the parser's):
    // exit status 2 and one line on standard error.
    const struct {
        std::vector<std::string> args;
        std::string output;
    } bad[] = {
        {{"--devices", "20"},
         "tarkel_sim: --devices wants addresses 0..15 such as 0,3,12 or 0-3, each once (see tarkel_sim --help)\n"},
        {{"--port", "COM3", "--bogus"}, "tarkel_sim: unknown option 'bogus' (see tarkel_sim --help)\n"},
    };
    for (const auto& [args, output] : bad) {
        SimProcess refused(args, SimProcess::Errors::Piped);
        ASSERT_TRUE(refused.Started());
        EXPECT_EQ(refused.Finish(0), 2) << args[0];
        // Comparing the whole output shows that the one line is all there is, with no usage text
        // around it.
        EXPECT_EQ(refused.AllOutput(), output);
    }
}

TEST(SimProgram, AnnouncesEveryUnplugAndEveryNewLine) {
    TempDir temp;
    SimProcess sim({"--port", "COM4", "--port-dir", temp.Path().string(), "--unplug-every", "0.3:0.2"});
    ASSERT_TRUE(sim.Started());
    EXPECT_NE(sim.NextLine().find("listening on COM4 = /dev/pts/"), std::string::npos);
    EXPECT_EQ(sim.NextLine(), "tarkel_sim: unplugged COM4");
    const std::string again = sim.NextLine();
    EXPECT_TRUE(again.starts_with("tarkel_sim: listening on COM4 = /dev/pts/") && again.ends_with(" again")) << again;
    // A second unplug shows that the schedule repeats and doesn't stop after one round.
    EXPECT_EQ(sim.NextLine(), "tarkel_sim: unplugged COM4") << "and again";
    EXPECT_EQ(sim.Finish(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp.Path() / "COM4")));
}

TEST(SimProgram, HelpGoesToStandardOutput) {
    // Only standard output is piped here, so help written to standard error would leave the text
    // empty. Finish comes before the reading, which works as long as the text fits into the pipe's
    // buffer.
    SimProcess help({"--help"});
    ASSERT_TRUE(help.Started());
    EXPECT_EQ(help.Finish(0), 0);
    const std::string text = help.AllOutput();
    EXPECT_TRUE(text.starts_with("Usage: tarkel_sim [options]\n")) << text;
    EXPECT_NE(text.find("  --fail-rate <CMD=P[:STATUS]>"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("2 for a bad command line.\n")) << text;
}

}  // namespace
}  // namespace tarkel::sim::testing
