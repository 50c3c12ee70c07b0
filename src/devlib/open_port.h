// One port opened through the C interface, shared by the handle table and the
// calls running on it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "serial_line.h"
#include "timing.h"

namespace tarkel::devlib {

struct OpenPort {
    OpenPort(std::string portName, int portBaud, std::unique_ptr<SerialLine> serial, Micros deviceTurnaround,
             Micros lineRoundTrip = Micros{0})
        : name(std::move(portName)),
          baud(portBaud),
          turnaround(deviceTurnaround),
          roundTrip(lineRoundTrip),
          roundTripEstimate(lineRoundTrip),
          line(std::move(serial)) {}

    const std::string name;  // as the caller gave it, for the trace
    const int baud;
    const Micros turnaround;
    const Micros roundTrip;  // of a network line as the open measured or was given it; zero for a local port

    // Held for a whole request and its answer: the bus is half duplex.
    std::mutex callMutex;
    // Guarded by callMutex: the round trip the answer deadlines allow for,
    // learned from the answered calls of a network line.
    RoundTripEstimate roundTripEstimate;
    // Guarded by callMutex; only the close resets it, after waking any wait
    // through Interrupt(). Null once the handle is closed.
    std::unique_ptr<SerialLine> line;
    std::uint8_t nextSequence = 0;  // guarded by callMutex
    bool gone = false;              // guarded by callMutex: the port failed, later calls fail at once
    // Guarded by callMutex, network lines only: whether the last call went
    // without its answer, and how many calls in a row then heard that
    // answer come late.
    bool lastUnanswered = false;
    int lateInARow = 0;
    // Guarded by callMutex: the latest requests, by sequence number modulo
    // their count, so that a late answer can be told apart by the request it
    // answers.
    struct SentRequest {
        bool sent = false;
        std::uint8_t sequence = 0;
        std::uint8_t address = 0;
        const char* command = nullptr;  // the command table's name
    };
    static constexpr std::size_t kRecentRequests = 8;
    std::array<SentRequest, kRecentRequests> recentRequests{};
};

}  // namespace tarkel::devlib
