/*
 * Keeps the thread launcher and the pause divisor as process-wide atomics. The setters exchange
 * the value and return the old one, so a caller can put it back.
 */
#include "cycle_test_seams.h"

#include <atomic>
#include <system_error>

namespace tarkel::console {
namespace {

bool LaunchStdThread(std::thread& thread, std::function<void()> body) {
    try {
        thread = std::thread(std::move(body));
        return true;
    } catch (const std::system_error&) {
        return false;  // the system refused another thread
    }
}

std::atomic<ThreadLauncher> g_launcher{&LaunchStdThread};
std::atomic<int> g_pauseDivisor{1};

}  // namespace

ThreadLauncher SetThreadLauncher(ThreadLauncher launcher) {
    // Null selects LaunchStdThread, so g_launcher never holds null and LaunchThread calls it
    // unchecked.
    return g_launcher.exchange(launcher ? launcher : &LaunchStdThread);
}

bool LaunchThread(std::thread& thread, std::function<void()> body) {
    return g_launcher.load()(thread, std::move(body));
}

// Zero and negative values become 1, which keeps PauseDivisor() usable as a divisor.
int SetPauseDivisor(int divisor) { return g_pauseDivisor.exchange(divisor > 0 ? divisor : 1); }

int PauseDivisor() { return g_pauseDivisor.load(); }

}  // namespace tarkel::console
