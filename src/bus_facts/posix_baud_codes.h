// The termios speed code of every baud rate of the bus (POSIX only): the
// library sets the line with it, the simulator reads back what the host set.
#pragma once

#if !defined(_WIN32)
#  include <termios.h>

#  include <array>
#  include <utility>

#  include "bus_facts.h"

namespace tarkel::bus {

inline constexpr std::array<std::pair<int, speed_t>, kBaudRates.size()> kPosixBaudCodes{{
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
}};

constexpr bool CodesFollowTheRates() {
    for (std::size_t i = 0; i < kBaudRates.size(); ++i)
        if (kPosixBaudCodes[i].first != kBaudRates[i]) return false;
    return true;
}
static_assert(CodesFollowTheRates(), "one termios code per bus baud rate, in the same order");

// The code of a bus baud rate; false for any other rate.
inline bool PosixSpeedOf(int baud, speed_t* code) {
    for (const auto& [rate, speed] : kPosixBaudCodes) {
        if (rate == baud) {
            *code = speed;
            return true;
        }
    }
    return false;
}

// The bus baud rate of a code; 0 for a code that is none of them.
inline int BaudOfPosixSpeed(speed_t code) {
    for (const auto& [rate, speed] : kPosixBaudCodes)
        if (speed == code) return rate;
    return 0;
}

}  // namespace tarkel::bus

#endif
