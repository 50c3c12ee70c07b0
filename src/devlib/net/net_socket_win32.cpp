// TCP connection over Winsock. Non-blocking socket; every wait is a WSAPoll
// in short slices that also look at the interrupt flag, so closing the
// handle from another thread ends a wait promptly.

#include "windows_api.h"

#include <mstcpip.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "net_socket.h"

namespace tarkel::devlib {
namespace {

constexpr int kSliceMs = 50;  // how long an interrupted wait may take to notice

#if !defined(TCP_MAXRT)
#  define TCP_MAXRT 5  // ws2ipdef.h of the Windows SDK; mingw-w64 lacks it
#endif
// Unacknowledged data for this long ends the connection (the longest time
// TCP retransmits): a device server that lost power sends no reset, and the
// port must still count as gone. The POSIX side's TCP_USER_TIMEOUT of 5 s.
constexpr DWORD kMaxRetransmitSeconds = 5;

#if !defined(SIO_TCP_SET_ACK_FREQUENCY)
#  define SIO_TCP_SET_ACK_FREQUENCY _WSAIOW(IOC_VENDOR, 23)
#endif

// Acknowledge every segment at once: a server sending with Nagle's algorithm
// on holds the rest of an answer until its first part is acknowledged, and a
// delayed acknowledgement would hold that for up to 200 ms.
void AckEverySegment(SOCKET s) {
    DWORD frequency = 1;
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_TCP_SET_ACK_FREQUENCY, &frequency, sizeof frequency, nullptr, 0, &returned, nullptr, nullptr);
}

bool SocketsReady() {
    static const bool ready = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

int MillisUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

bool IsGoneError(int error) {
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENOTCONN || error == WSAESHUTDOWN ||
           error == WSAETIMEDOUT || error == WSAEHOSTUNREACH || error == WSAENETUNREACH || error == WSAENETDOWN ||
           error == WSAENETRESET;
}

class Win32TcpSocket final : public TcpSocket {
public:
    explicit Win32TcpSocket(SOCKET s) : socket_(s) {}
    ~Win32TcpSocket() override { ::closesocket(socket_); }

    // Every pass after a wait looks at the clock: a poll that reports the
    // socket ready while the call finds nothing to do must not spin past the
    // deadline.
    IoResult Send(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override {
        std::size_t done = 0;
        for (bool waited = false; done < bytes.size();) {
            if (interrupted_.load()) return {IoStatus::Interrupted, done};
            const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
            const int n = ::send(socket_, reinterpret_cast<const char*>(bytes.data() + done), chunk, 0);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            const int error = ::WSAGetLastError();
            if (error != WSAEWOULDBLOCK) return {Failure(error), done};
            if (waited && Clock::now() >= deadline) return {IoStatus::Timeout, done};
            if (const IoStatus status = WaitFor(POLLWRNORM, deadline); status != IoStatus::Ok) return {status, done};
            waited = true;
        }
        return {IoStatus::Ok, done};
    }

    IoResult Receive(std::span<std::uint8_t> buffer, Clock::time_point deadline) override {
        for (bool waited = false;;) {
            if (interrupted_.load()) return {IoStatus::Interrupted, 0};
            const int size = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 20));
            const int n = ::recv(socket_, reinterpret_cast<char*>(buffer.data()), size, 0);
            if (n > 0) return {IoStatus::Ok, static_cast<std::size_t>(n)};
            if (n == 0) return {IoStatus::Gone, 0};
            const int error = ::WSAGetLastError();
            if (error != WSAEWOULDBLOCK) return {Failure(error), 0};
            if (waited && Clock::now() >= deadline) return {IoStatus::Timeout, 0};
            if (const IoStatus status = WaitFor(POLLRDNORM, deadline); status != IoStatus::Ok) return {status, 0};
            waited = true;
        }
    }

    void Interrupt() override {
        interrupted_.store(true);
        ::shutdown(socket_, SD_BOTH);
    }

    int LastError() const override { return lastError_; }

private:
    IoStatus Failure(int error) {
        lastError_ = error;
        return IsGoneError(error) ? IoStatus::Gone : IoStatus::Failed;
    }

    IoStatus WaitFor(short events, Clock::time_point deadline) {
        for (;;) {
            if (interrupted_.load()) return IoStatus::Interrupted;
            const int left = MillisUntil(deadline);
            WSAPOLLFD fds{};
            fds.fd = socket_;
            fds.events = events;
            const int ready = ::WSAPoll(&fds, 1, std::min(left, kSliceMs));
            if (ready < 0) return IoStatus::Failed;
            if (interrupted_.load()) return IoStatus::Interrupted;
            if (fds.revents & POLLNVAL) return IoStatus::Gone;
            if (fds.revents != 0) return IoStatus::Ok;
            if (left == 0) return IoStatus::Timeout;
        }
    }

    SOCKET socket_;
    std::atomic<bool> interrupted_{false};
    int lastError_ = 0;
};

}  // namespace

std::string StartSockets() { return SocketsReady() ? std::string() : std::string("Winsock did not start"); }

std::unique_ptr<TcpSocket> ConnectAddress(const SocketAddress& address, Clock::time_point deadline, int* error) {
    SOCKET s = ::socket(address.family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        *error = ::WSAGetLastError();
        return nullptr;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    if (::connect(s, reinterpret_cast<const sockaddr*>(address.bytes), address.length) != 0) {
        const int started = ::WSAGetLastError();
        if (started != WSAEWOULDBLOCK) {
            *error = started;
            ::closesocket(s);
            return nullptr;
        }
        WSAPOLLFD fds{};
        fds.fd = s;
        fds.events = POLLWRNORM;
        const int ready = ::WSAPoll(&fds, 1, MillisUntil(deadline));
        int soError = 0;
        int length = sizeof soError;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length);
        if (ready <= 0 || soError != 0 || (fds.revents & (POLLERR | POLLHUP))) {
            *error = ready == 0 ? WSAETIMEDOUT : (soError != 0 ? soError : WSAECONNREFUSED);
            ::closesocket(s);
            return nullptr;
        }
    }
    // Requests are a few bytes each and wait for their answer: sent at once.
    const BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    ::setsockopt(s, IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<const char*>(&kMaxRetransmitSeconds),
                 sizeof kMaxRetransmitSeconds);
    AckEverySegment(s);
    return std::make_unique<Win32TcpSocket>(s);
}

ConnectError DescribeConnectError(int error) {
    switch (error) {
        case WSAECONNREFUSED: return {OpenStatus::Refused, "connection refused"};
        case WSAETIMEDOUT: return {OpenStatus::TimedOut, "no connection before the open's time limit"};
        case WSAEHOSTUNREACH: return {OpenStatus::NetworkFailed, "no route to host"};
        case WSAENETUNREACH: return {OpenStatus::NetworkFailed, "network is unreachable"};
        default: return {OpenStatus::NetworkFailed, "Winsock error " + std::to_string(error)};
    }
}

}  // namespace tarkel::devlib
