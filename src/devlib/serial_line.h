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

struct PeerCheck {
    IoStatus status = IoStatus::Ok;
    Micros roundTrip{0};  // from the question to its reply; zero when none was asked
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

    // Whether the far end of the line still listens, for a line that can tell
    // a server that stopped answering from a silent device: an RFC 2217
    // server whose Telnet layer answered timing marks at open. The others (a
    // local port, raw TCP, which has nothing but the device's bytes to go
    // by) have no such check: AskPeer() asks nothing and CheckPeer() is Ok.
    //
    // AskPeer() sends the question and returns at once (no wait beyond
    // `deadline` for the socket to take it); true when one is out.
    virtual bool AskPeer(Clock::time_point /*deadline*/) { return false; }
    // Asks unless a question asked since `since` is answered or out, and
    // waits up to `deadline` for its reply: Ok (with the question's round
    // trip when there was one), Timeout when none came (the server is hung),
    // or what ended the wait.
    virtual PeerCheck CheckPeer(Clock::time_point /*since*/, Clock::time_point /*deadline*/) { return {}; }
};

// Why an open failed, as the caller learns it (the last open's reason of
// the C interface): one value per thing the user can do something about.
enum class OpenStatus {
    Ok,
    BadName,           // no port name or URL the library reads
    BadBaud,           // a rate the bus does not run at
    NotFound,          // no such port: no COMn link, no such device file
    DanglingLink,      // the COMn link leads to a device that is not there
    Busy,              // another program holds the port
    PermissionDenied,  // the user may not open the device
    NotSerial,         // the device is not a serial port
    SettingsRefused,   // the line refused the rate or the framing
    NoSuchHost,        // the host name does not resolve
    Refused,           // the server refused the connection
    TimedOut,          // no connection or no negotiation within the open's bound
    NotRfc2217,        // the server does not speak RFC 2217
    TelnetServer,      // tcp:// reached a Telnet (RFC 2217) server
    NetworkFailed,     // another network failure (unreachable, reset, flooded)
    TooManyPorts,      // the library's table of open ports is full
    Failed,            // anything else; the detail says what
    Reentrant,         // (the C interface's own: no line open ends so)
    TlsUntrusted,      // the server's certificate is from no issuer we trust
    TlsNameMismatch,   // the server's certificate is for another host
    TlsExpired,        // the server's certificate expired or is not valid yet
    TlsClientCert,     // the server wants a client certificate, or refused ours
    NotTls,            // a TLS URL reached a server that does not speak TLS
    TlsServer,         // a plain URL reached a TLS server
    TlsFile,           // a CA, certificate or key file of the URL is unusable
    TlsFailed,         // another TLS handshake failure
    TlsUnavailable,    // this build has no TLS
};

struct OpenResult {
    OpenStatus status = OpenStatus::Failed;
    std::unique_ptr<SerialLine> line;
    std::string detail;  // for the trace log: why it failed, or what an open network line measured
    int osError = 0;     // errno, GetLastError() or WSAGetLastError() behind the failure; 0 when none
    // The network round trip in front of the line (zero for a local port):
    // the answer deadlines start from it and never go below it.
    Micros roundTrip{0};
};

// Opens `path` (a POSIX device path, or \\.\COMn on Windows) exclusively,
// in raw 8N1 mode at `baud`.
OpenResult OpenSerialLine(const std::string& path, int baud);

}  // namespace tarkel::devlib
