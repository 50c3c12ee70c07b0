// TCP connection over BSD sockets. Non-blocking socket; every wait is a poll,
// and Interrupt() shuts the connection down, which ends a wait at once (the
// descriptor itself stays open until the line is destroyed).

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "bus_facts.h"
#include "net_socket.h"

namespace tarkel::devlib {
namespace {

#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed peer is an error, not a SIGPIPE
#else
constexpr int kSendFlags = 0;
#endif

// Unacknowledged data for this long ends the connection: a device server
// that lost power sends no reset, and the port must still count as gone.
constexpr unsigned kUserTimeoutMs = 5000;

int MillisUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

bool IsGoneError(int error) {
    return error == ECONNRESET || error == EPIPE || error == ENOTCONN || error == ECONNABORTED || error == ETIMEDOUT ||
           error == EHOSTUNREACH || error == ENETUNREACH || error == ENETDOWN;
}

// Acknowledge every segment at once. A server that sends with Nagle's
// algorithm on (ser2net does unless told nodelay) holds the rest of an answer
// until its first part is acknowledged, and a delayed acknowledgement would
// hold that for up to 40 ms: the answer looks cut off. Linux leaves quick
// acknowledgement mode by itself, so it is set again after every receive.
void AckAtOnce([[maybe_unused]] int fd) {
#if defined(TCP_QUICKACK)
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#endif
}

class PosixTcpSocket final : public TcpSocket {
public:
    explicit PosixTcpSocket(int fd) : fd_(fd) {}
    ~PosixTcpSocket() override { ::close(fd_); }

    // Every pass after a wait looks at the clock: a poll that reports the
    // socket ready while the call finds nothing to do (a condition the next
    // call does not turn into a result) must not spin past the deadline.
    IoResult Send(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override {
        std::size_t done = 0;
        for (bool waited = false; done < bytes.size();) {
            if (interrupted_.load()) return {IoStatus::Interrupted, done};
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, kSendFlags);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                if (interrupted_.load()) return {IoStatus::Interrupted, done};
                return {Failure(errno), done};
            }
            if (waited && Clock::now() >= deadline) return {IoStatus::Timeout, done};
            if (const IoStatus status = WaitFor(POLLOUT, deadline); status != IoStatus::Ok) return {status, done};
            waited = true;
        }
        return {IoStatus::Ok, done};
    }

    IoResult Receive(std::span<std::uint8_t> buffer, Clock::time_point deadline) override {
        for (bool waited = false;;) {
            if (interrupted_.load()) return {IoStatus::Interrupted, 0};
            const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                AckAtOnce(fd_);
                return {IoStatus::Ok, static_cast<std::size_t>(n)};
            }
            if (interrupted_.load()) return {IoStatus::Interrupted, 0};
            if (n == 0) return {IoStatus::Gone, 0};  // the server closed the connection
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return {Failure(errno), 0};
            if (waited && Clock::now() >= deadline) return {IoStatus::Timeout, 0};
            if (const IoStatus status = WaitFor(POLLIN, deadline); status != IoStatus::Ok) return {status, 0};
            waited = true;
        }
    }

    void Interrupt() override {
        interrupted_.store(true);
        ::shutdown(fd_, SHUT_RDWR);
    }

    int LastError() const override { return lastError_; }

private:
    IoStatus Failure(int error) {
        lastError_ = error;
        return IsGoneError(error) ? IoStatus::Gone : IoStatus::Failed;
    }

    IoStatus WaitFor(short events, Clock::time_point deadline) {
        for (;;) {
            pollfd fds{fd_, events, 0};
            const int timeout = MillisUntil(deadline);
            const int ready = ::poll(&fds, 1, timeout);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return IoStatus::Failed;
            }
            if (interrupted_.load()) return IoStatus::Interrupted;
            if (fds.revents & POLLNVAL) return IoStatus::Gone;
            // Ready, or a hang-up or error that the next call turns into a result.
            if (fds.revents != 0) return IoStatus::Ok;
            if (ready == 0 && timeout == 0) return IoStatus::Timeout;
        }
    }

    int fd_;
    std::atomic<bool> interrupted_{false};
    int lastError_ = 0;
};

}  // namespace

std::string StartSockets() { return {}; }

std::unique_ptr<TcpSocket> ConnectAddress(const SocketAddress& address, Clock::time_point deadline, int* error) {
    const int fd = ::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(address.bytes), static_cast<socklen_t>(address.length)) != 0) {
        if (errno != EINPROGRESS) {
            *error = errno;
            ::close(fd);
            return nullptr;
        }
        for (;;) {
            pollfd fds{fd, POLLOUT, 0};
            const int ready = ::poll(&fds, 1, MillisUntil(deadline));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) {
                *error = ready == 0 ? ETIMEDOUT : errno;
                ::close(fd);
                return nullptr;
            }
            break;
        }
        int soError = 0;
        socklen_t length = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0 || soError != 0) {
            *error = soError != 0 ? soError : errno;
            ::close(fd);
            return nullptr;
        }
    }
    // Requests are a few bytes each and wait for their answer: sent at once.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
#if defined(TCP_USER_TIMEOUT)
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
#endif
    AckAtOnce(fd);
    return std::make_unique<PosixTcpSocket>(fd);
}

ConnectError DescribeConnectError(int error) {
    if (error == ECONNREFUSED) return {OpenStatus::Refused, bus::ErrorText(error)};
    if (error == ETIMEDOUT) return {OpenStatus::TimedOut, "no connection before the open's time limit"};
    return {OpenStatus::NetworkFailed, bus::ErrorText(error)};
}

}  // namespace tarkel::devlib
