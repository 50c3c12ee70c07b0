/*
 * Reads the time of day through a replaceable function held in an atomic pointer, so threads can
 * read while it is swapped.
 */
#include "local_clock.h"

#include <QTime>
#include <atomic>

namespace tarkel {
namespace {

std::atomic<LocalClock> g_localClock{&SystemLocalTime};

}  // namespace

LocalTime SystemLocalTime() {
    const QTime now = QTime::currentTime();
    return {now.hour(), now.minute(), now.second(), now.msec()};
}

LocalTime ReadLocalClock() { return g_localClock.load()(); }

// Returns the previous clock so the caller can restore it; null selects the system clock.
LocalClock ReplaceLocalClock(LocalClock clock) {
    return g_localClock.exchange(clock != nullptr ? clock : &SystemLocalTime);
}

}  // namespace tarkel
