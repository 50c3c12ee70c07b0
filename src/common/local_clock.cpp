#include "local_clock.h"

#include <QTime>
#include <atomic>
#include <mutex>

namespace tarkel {
namespace {

std::atomic<LocalClock> g_localClock{&SystemLocalTime};

// Local time goes through the C library's time-zone state, which it guards
// with an internal lock that ThreadSanitizer cannot see. Reading the clock
// under a lock of ours keeps the two threads' reads visibly ordered.
std::mutex g_systemClockMutex;

}  // namespace

LocalTime SystemLocalTime() {
    std::lock_guard lock(g_systemClockMutex);
    const QTime now = QTime::currentTime();
    return {now.hour(), now.minute(), now.second(), now.msec()};
}

LocalTime ReadLocalClock() { return g_localClock.load()(); }

LocalClock ReplaceLocalClock(LocalClock clock) {
    return g_localClock.exchange(clock != nullptr ? clock : &SystemLocalTime);
}

}  // namespace tarkel
