// Facts of the dispenser bus that the library, the simulator, the console and
// the runner all rely on: how many addresses there are, which baud rates the
// line runs at, and how a call's result is named in logs and reports.
// Plain C++, no Qt: the device library and the simulator use it too.
#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <string>

#include "tarkel_dll.h"

namespace tarkel::bus {

// Addresses 0 to 15 share one line.
inline constexpr int kAddressCount = 16;
inline constexpr int kHighestAddress = kAddressCount - 1;

// Every baud rate the library opens a port at, slowest first.
inline constexpr std::array<int, 9> kBaudRates{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
// The rate a port opens at when none is given (the interface's own default).
inline constexpr int kDefaultBaud = TARKEL_DEFAULT_BAUD;
// The console offers the rates up to this one.
inline constexpr int kFastestConsoleBaud = 115200;

constexpr bool IsBaudRate(int baud) {
    for (int rate : kBaudRates)
        if (rate == baud) return true;
    return false;
}
static_assert(IsBaudRate(kDefaultBaud), "the default rate is one the library opens ports at");

// The device's status code in a refusal (TARKEL_ERR_DEVICE + s gives s, for
// s 1..255), else nullopt.
std::optional<int> RefusalStatus(int result);

// A device status as text: "BUSY", "NO_CARD", or "0x2A" for a code the bus
// does not define.
std::string RefusalName(int status);

// The one name of every result a library call returns, for trace logs and
// reports: "OK", "NO_ANSWER", "BAD_FRAME", "PORT_GONE", "PARAM", "HANDLE",
// "PORT", "DEVICE+BUSY", "DEVICE+0x2A", and "ERROR 77" for a code the library
// does not document.
std::string ResultName(int result);

// The system's text of an error number (errno): what strerror says, but safe
// on every thread (the library's calls, the capture writer and the runner's
// outputs fail on worker threads too). "error 1234" for a number the system
// has no text for.
std::string ErrorText(int error);

// The local calendar time of `t`, safe on every thread as ErrorText is (the
// library's trace log and the capture ring name their files by it).
std::tm LocalTime(std::time_t t);

}  // namespace tarkel::bus
