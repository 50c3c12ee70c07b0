// tarkel_sim: the bus simulator as a program. Serves the simulated devices on
// a pseudo-terminal published as COMn until `quit` on standard input, SIGINT,
// SIGTERM or SIGHUP; then removes the link and exits.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "bus_facts.h"
#include "bus_simulator.h"
#include "command_line.h"
#include "control_channel.h"

namespace {

using tarkel::sim::BusSimulator;

// The handler writes to end 1 and RunUntilStopped polls end 0, so a signal becomes a readable
// descriptor that wakes the same poll as standard input.
int g_signalPipe[2] = {-1, -1};

// Control replies (main thread) and line announcements (serving thread)
// share standard output a whole text at a time.
std::mutex g_outputMutex;

void Print(const std::string& text) {
    std::lock_guard lock(g_outputMutex);
    std::cout << text << std::flush;
}

// Runs in signal context, where only async-signal-safe calls such as write are allowed; taking
// g_outputMutex or stopping the simulator here could deadlock. The byte is not read back, so the
// pipe stays readable and a signal that comes before the loop starts still ends it.
extern "C" void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

bool InstallSignalHandlers() {
    // Non-blocking, so a full pipe cannot hang the handler. A write dropped for that reason loses
    // nothing, because the bytes already waiting wake the loop.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    ::sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    // With SIGPIPE ignored, output to a closed pipe fails as a write error instead of killing the
    // process before main reaches sim.Stop().
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

std::string DeviceList(const std::vector<std::uint8_t>& devices) {
    std::string text;
    for (std::uint8_t address : devices) text += (text.empty() ? "" : ",") + std::to_string(address);
    return text.empty() ? "none" : text;
}

void PrintListening(const BusSimulator& sim, const tarkel::sim::ProgramOptions& options) {
    Print("tarkel_sim: listening on " + sim.PortName() + " = " + sim.SlavePath() + " (link " + sim.LinkPath().string() +
          "), devices " + DeviceList(options.sim.bus.devices) + "\n");
}

// Soak runs pull the line on their own; whoever watches the output sees when.
void AnnounceLineChanges(BusSimulator& sim, const tarkel::sim::ProgramOptions& options) {
    const unsigned comNumber = options.sim.line.comNumber;
    const std::string port = comNumber != 0 ? "COM" + std::to_string(comNumber) : "the line";
    // The name is captured by value because the observer is called after this function's locals
    // are gone.
    sim.SetLineObserver([port](const tarkel::sim::LineEvent& event) {
        Print(event.plugged ? "tarkel_sim: listening on " + port + " = " + event.slavePath + " again\n"
                            : "tarkel_sim: unplugged " + port + "\n");
    });
}

// Feeds complete lines of standard input to the control channel. False when
// a line asked to quit.
bool ServeInput(BusSimulator& sim, std::string& pending, bool& inputOpen, bool quitOnEof) {
    char buffer[1024];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // End of input and a read error are handled alike: standard input is no longer polled, and the
    // run goes on unless quitOnEof is set.
    if (got <= 0) {
        inputOpen = false;
        return !quitOnEof;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    // One read may hold several lines or end inside one. With "ab\ncd" pending, "ab" is executed
    // and "cd" waits for the read that brings its newline.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        const tarkel::sim::ControlReply reply = tarkel::sim::ExecuteControl(sim, line);
        Print(reply.text);
        if (reply.quit) return false;
    }
    return true;
}

void RunUntilStopped(BusSimulator& sim, bool quitOnEof) {
    std::string pending;
    bool inputOpen = true;
    for (;;) {
        // poll skips a negative descriptor. Without the -1, an input at its end would report ready
        // on each pass and the loop would spin.
        pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;  // EINTR from our own signals
        if (fds[0].revents != 0) return;
        if (fds[1].revents != 0 && !ServeInput(sim, pending, inputOpen, quitOnEof)) return;
    }
}

bool WriteRecord(BusSimulator& sim, const std::string& path) {
    std::ofstream file(path, std::ios::trunc);
    file << sim.Record().ToJson();
    // Closing flushes the buffer, so a late failure such as a full disk sets the stream state
    // before it is tested. A failed open shows there too.
    file.close();
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const tarkel::sim::ParsedCommandLine parsed = tarkel::sim::ParseCommandLine(args);
    if (!parsed.error.empty()) {
        std::cerr << "tarkel_sim: " << parsed.error << " (see tarkel_sim --help)\n";
        return 2;
    }
    const tarkel::sim::ProgramOptions& options = parsed.options;
    if (options.help) {
        std::cout << tarkel::sim::HelpText();
        return 0;
    }
    // Set up before Start, so a signal during startup waits in the pipe and leads to an orderly
    // Stop once the loop is entered.
    if (!InstallSignalHandlers()) {
        std::cerr << "tarkel_sim: cannot set up signal handling: " << tarkel::bus::ErrorText(errno) << '\n';
        return 1;
    }

    BusSimulator sim;
    AnnounceLineChanges(sim, options);
    try {
        sim.Start(options.sim);
    } catch (const std::exception& error) {
        std::cerr << "tarkel_sim: cannot start: " << error.what() << '\n';
        return 1;
    }
    PrintListening(sim, options);
    RunUntilStopped(sim, options.quitOnEof);
    sim.Stop();

    if (!options.recordFile.empty() && !WriteRecord(sim, options.recordFile)) {
        std::cerr << "tarkel_sim: cannot write the record to " << options.recordFile << '\n';
        return 1;
    }
    return 0;
}
