// Start-up and resident memory of the console. Starts console_probe (the
// console as tarkel_demo's main starts it, on Qt's offscreen platform) as a
// child process on a simulated bus (devices 0, 1 and 5 published as COM7,
// cards fed automatically, wire time emulated), so that port discovery opens
// all thirty names COM1..COM30 as on a real machine.
//
//   startup_bench [--runs N] [--soak-seconds S]
//
// Figures:
//  - start-up: from just before the child is started to the console's first
//    paint, median of N runs (default 5; the first run, with cold caches,
//    is shown in the details);
//  - resident memory after start-up;
//  - resident memory over a cycle test of S seconds (default 60; 0 skips it)
//    with its real pauses at 9600 baud: the log is first filled to its bound
//    of 499 entries, then the test runs; what the process grows from its first
//    seconds of testing to its end must stay within what a full log costs.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_bus.h"
#include "bench_report.h"

extern char** environ;

namespace {

using namespace tarkel::bench;
using Clock = std::chrono::steady_clock;

constexpr double kStartupTargetMs = 500;

struct Arguments {
    int runs = 5;
    int soakSeconds = 60;
};

Arguments Parse(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) args.runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--soak-seconds") == 0) args.soakSeconds = std::max(0, std::atoi(argv[i + 1]));
        else Fail(std::string("unknown option ") + argv[i]);
    }
    return args;
}

std::filesystem::path ProbeProgram() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "console_probe";
}

using Values = std::map<std::string, double>;

// Starts the probe with `extra` arguments and reads its "key value" lines;
// its standard error goes straight through.
Values RunProbe(const std::vector<std::string>& extra) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) Fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

    const std::string program = ProbeProgram().string();
    const long long since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    std::vector<std::string> words = {program, "--since", std::to_string(since)};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        Fail("cannot start " + program + ": " + std::strerror(spawned));
    }
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR) break;
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("console_probe failed");

    Values values;
    std::istringstream lines(text);
    std::string key;
    double value = 0;
    while (lines >> key >> value) values[key] = value;
    return values;
}

double Need(const Values& values, const char* key) {
    const auto found = values.find(key);
    if (found == values.end()) Fail(std::string("console_probe did not report ") + key);
    return found->second;
}

void ReportStartup(int runs) {
    std::vector<double> shown;
    std::vector<double> rss;
    for (int run = 0; run < runs; ++run) {
        const Values values = RunProbe({});
        shown.push_back(Need(values, "shown_ms"));
        rss.push_back(Need(values, "rss_shown_kb"));
        Detail("start-up run %d: console painted after %.1f ms, resident %.0f KiB", run + 1, shown.back(), rss.back());
    }
    const double median = Median(shown);
    PrintRow("start-up to the console painted, 30 port names probed", median, 1, "ms",
             "< " + Number(kStartupTargetMs, 0) + " ms", MetIf(median < kStartupTargetMs));
    PrintRow("resident memory after start-up", Median(rss), 0, "KiB", "-", Met::NoTarget);
}

void ReportSoak(int seconds, const std::string& port) {
    const Values v = RunProbe({"--soak", std::to_string(seconds), "--port", port});
    const double shown = Need(v, "rss_shown_kb");
    const double fullLog = Need(v, "rss_full_log_kb");
    const double warm = Need(v, "rss_warm_kb");
    const double end = Need(v, "rss_end_kb");
    const double logCost = std::max(0.0, fullLog - shown);
    const double growth = end - warm;
    Detail(
        "cycle test of %d s: resident KiB after start-up %.0f, with a full log %.0f (the log's bound: %.0f KiB), "
        "after %.0f s of testing %.0f, at the end %.0f, peak %.0f; %.0f operations, log emptied %.0f times",
        seconds, shown, fullLog, logCost, Need(v, "warm_s"), warm, end, Need(v, "rss_peak_kb"), Need(v, "attempts"),
        Need(v, "log_empties"));
    PrintRow("resident memory after a " + std::to_string(seconds) + " s cycle test", end, 0, "KiB", "-", Met::NoTarget);
    PrintRow("memory growth in that cycle test after its first " + Number(Need(v, "warm_s"), 0) + " s", growth, 0,
             "KiB", "<= " + Number(logCost, 0) + " KiB (a full log)", MetIf(growth <= logCost));
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = Parse(argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    BenchBus bus({.devices = {0, 1, 5}, .autoFeed = true});
    ReportStartup(args.runs);
    if (args.soakSeconds > 0) ReportSoak(args.soakSeconds, bus.PortName());
    return 0;
}
