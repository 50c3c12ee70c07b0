// A TCP connection for the network line: the thin platform part (BSD sockets
// or Winsock, the build picks net_socket_posix.cpp or net_socket_win32.cpp).
// Everything above it (Telnet, RFC 2217, timing) is plain code in net_line.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "serial_line.h"

namespace tarkel::devlib {

class TcpSocket {
public:
    virtual ~TcpSocket() = default;

    // Writes every byte or fails; Gone when the peer closed or reset the connection.
    virtual IoResult Send(std::span<const std::uint8_t> bytes, Clock::time_point deadline) = 0;
    // Waits for at least one byte; Gone at the end of the connection.
    virtual IoResult Receive(std::span<std::uint8_t> buffer, Clock::time_point deadline) = 0;
    // Safe from any thread: wakes a waiting Send or Receive and makes every
    // later one return Interrupted.
    virtual void Interrupt() = 0;
    // The socket error (errno or WSAGetLastError()) behind the latest Send or
    // Receive that failed; 0 when none did.
    virtual int LastError() const = 0;
    // A TLS socket: the failure the server told by an alert after the
    // handshake (TLS 1.3 servers check a client certificate only then);
    // status Ok when none, and always for a plain socket.
    struct Refusal {
        OpenStatus status = OpenStatus::Ok;
        std::string detail;
    };
    virtual Refusal TlsRefusal() const { return {}; }
    // A TLS socket whose server asked for our certificate in the handshake.
    virtual bool CertificateAsked() const { return false; }
};

struct SocketOpen {
    OpenStatus status = OpenStatus::Failed;
    std::unique_ptr<TcpSocket> socket;
    std::string detail;   // why not, for the trace log
    int osError = 0;      // the socket or resolver error behind a failure; 0 when none
    Micros handshake{0};  // how long the successful connect took: one round trip
};

// Resolves `host` and connects to it, trying its addresses in turn; gives up
// at `deadline`, also while the name is still being looked up. Each address
// gets an equal share of the time left when its turn comes (the last one all
// of it), so that one that never answers (an IPv6 address without a route
// that drops the packets) leaves the next its time. A failure's status says
// why: NoSuchHost, Refused, TimedOut or NetworkFailed, with the error of the
// resolver or of the last address tried in osError (net_connect.cpp).
SocketOpen ConnectTcp(const std::string& host, std::uint16_t port, Clock::time_point deadline);

// ---- shared by both platform files (net_resolve.cpp, net_connect.cpp) ----

struct SocketAddress {
    int family = 0;
    int length = 0;
    unsigned char bytes[128] = {};  // a sockaddr_in or sockaddr_in6
};

struct Resolved {
    std::vector<SocketAddress> addresses;
    std::string error;      // when empty of addresses
    bool notFound = false;  // the name does not resolve (as against a lookup that took too long)
    bool late = false;      // the lookup did not end by the deadline
    int code = 0;           // getaddrinfo's error, when it gave one
};

// getaddrinfo on a thread of its own, so that a slow name server cannot hold
// the open past its deadline.
Resolved ResolveBounded(const std::string& host, std::uint16_t port, Clock::time_point deadline);

// ---- each platform file's part of ConnectTcp ----

// Empty when the platform's sockets can be used, else why not.
std::string StartSockets();
// Connects to one address by `deadline`, the socket set up for the line
// (no Nagle, acknowledgements at once, the bound on unacknowledged data);
// null with `error` set (the platform's timed-out error when the deadline
// passed).
std::unique_ptr<TcpSocket> ConnectAddress(const SocketAddress& address, Clock::time_point deadline, int* error);

struct ConnectError {
    OpenStatus status = OpenStatus::NetworkFailed;  // Refused, TimedOut or NetworkFailed
    std::string text;                               // for the detail of the open
};
ConnectError DescribeConnectError(int error);

}  // namespace tarkel::devlib
