#include "stop_signals.h"

#if defined(_WIN32)
#  include "windows_api.h"

#  include <cstdio>
#else
#  include <signal.h>
#  include <unistd.h>
#endif

#include "output_files.h"

namespace tarkel::runner {
namespace {

// Set before the handlers are installed; the handler only reads it.
std::atomic<std::atomic<int>*> g_stopFlag{nullptr};

constexpr char kStoppingNote[] = "\ntarkel_cycle: stopping at the end of this pass (signal again to quit at once)\n";

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::atomic<int>*>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

#if defined(_WIN32)
// Windows has no signals: Ctrl-C and Ctrl-Break reach a console program as
// control events on a thread of their own. The first one stops the run; the
// handler then steps aside, so the next one ends the program (the default).
BOOL WINAPI OnStopEvent(DWORD event);

void StopHandler(bool installed) { SetConsoleCtrlHandler(OnStopEvent, installed ? TRUE : FALSE); }

BOOL WINAPI OnStopEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    std::atomic<int>* flag = g_stopFlag.exchange(nullptr);
    if (flag == nullptr) return FALSE;
    flag->store(0);
    std::fputs(kStoppingNote, stderr);
    StopHandler(false);
    return TRUE;
}

}  // namespace

void InstallStopSignals(std::atomic<int>& running) {
    g_stopFlag.store(&running);
    StopHandler(true);
}

void RemoveStopSignals() {
    StopHandler(false);
    g_stopFlag.store(nullptr);
}

}  // namespace tarkel::runner
#else
constexpr int kStopSignals[] = {SIGINT, SIGTERM};

extern "C" void OnStopSignal(int) {
    if (std::atomic<int>* flag = g_stopFlag.load()) flag->store(0);
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kStoppingNote, sizeof kStoppingNote - 1);
}

extern "C" void OnReopenSignal(int) { RequestLogReopen(); }

void Handle(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallStopSignals(std::atomic<int>& running) {
    g_stopFlag.store(&running);
    for (int signal : kStopSignals) Handle(signal, OnStopSignal, SA_RESETHAND | SA_RESTART);
    Handle(SIGHUP, OnReopenSignal, SA_RESTART);
}

void RemoveStopSignals() {
    for (int signal : kStopSignals) Handle(signal, SIG_DFL, 0);
    Handle(SIGHUP, SIG_DFL, 0);
    g_stopFlag.store(nullptr);
}

}  // namespace tarkel::runner
#endif
