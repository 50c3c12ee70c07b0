// The console's one source of local wall-clock time. Tests replace it to stamp
// log lines at chosen times (midnight, the last millisecond of a day) without
// waiting for them.
#pragma once

namespace tarkel {

struct LocalTime {
    int hour = 0;         // 0..23
    int minute = 0;       // 0..59
    int second = 0;       // 0..59
    int millisecond = 0;  // 0..999
};

using LocalClock = LocalTime (*)();

// The operating system's local time of day, to the millisecond.
LocalTime SystemLocalTime();

// The local time from the installed clock (the system's unless replaced).
// Any thread.
LocalTime ReadLocalClock();

// Installs clock (nullptr puts the system clock back) and returns the one it
// replaces. Any thread.
LocalClock ReplaceLocalClock(LocalClock clock);

}  // namespace tarkel
