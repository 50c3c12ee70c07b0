#include "stop_signals.h"

#include <signal.h>
#include <unistd.h>

namespace tarkel::runner {
namespace {

// Set before the handlers are installed; the handler only reads it.
std::atomic<std::atomic<int>*> g_stopFlag{nullptr};

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
constexpr char kStoppingNote[] = "\ntarkel_cycle: stopping at the end of this pass (signal again to quit at once)\n";

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::atomic<int>*>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

extern "C" void OnStopSignal(int) {
    if (std::atomic<int>* flag = g_stopFlag.load()) flag->store(0);
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kStoppingNote, sizeof kStoppingNote - 1);
}

}  // namespace

void InstallStopSignals(std::atomic<int>& running) {
    g_stopFlag.store(&running);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
}

void RemoveStopSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
    g_stopFlag.store(nullptr);
}

}  // namespace tarkel::runner
