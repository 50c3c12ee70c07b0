// One open serial port, as the transaction layer sees it. The POSIX and the
// Win32 implementations live behind this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "timing.h"

namespace tarkel::devlib {

enum class IoStatus {
    Ok,
    Timeout,      // the deadline passed
    Gone,         // the device or the port disappeared
    Interrupted,  // Interrupt() was called (the handle is being closed)
    Failed,       // any other error of the port
};

struct IoResult {
    IoStatus status = IoStatus::Ok;
    std::size_t bytes = 0;
};

class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Writes every byte or fails.
    virtual IoResult Write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) = 0;
    // Waits for at least one byte and returns what is there, up to buffer.size().
    virtual IoResult Read(std::span<std::uint8_t> buffer, Clock::time_point deadline) = 0;
    // Throws away bytes received and not yet read.
    virtual void DiscardInput() = 0;
    // Safe from any thread: wakes a waiting Read or Write, and makes every
    // later one return Interrupted.
    virtual void Interrupt() = 0;
};

enum class OpenStatus { Ok, NotFound, Busy, BadBaud, Failed };

struct OpenResult {
    OpenStatus status = OpenStatus::Failed;
    std::unique_ptr<SerialLine> line;
    std::string detail;  // for the trace log: why it failed, or what an open network line measured
    // The network round trip in front of the line (zero for a local port):
    // every answer deadline grows by it.
    Micros roundTrip{0};
};

// Opens `path` (a POSIX device path, or \\.\COMn on Windows) exclusively,
// in raw 8N1 mode at `baud`.
OpenResult OpenSerialLine(const std::string& path, int baud);

}  // namespace tarkel::devlib
