/*
 * Tells whether a serial speed is in a fixed list, by exact match: 9600 passes, 9601 does not.
 */
#include <algorithm>
#include <array>

#include "serial_line.h"

namespace tarkel::devlib {

namespace {
constexpr std::array<int, 9> kBaudRates{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
}

bool BaudSupported(int baud) {
    return std::find(kBaudRates.begin(), kBaudRates.end(), baud) != kBaudRates.end();
}

}  // namespace tarkel::devlib
