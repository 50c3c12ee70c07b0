// Serial line over POSIX termios. Non-blocking descriptor; every wait is a
// poll on the port and on a wake-up descriptor, so closing the handle from
// another thread ends a wait at once.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "bus_facts.h"
#include "posix_baud_codes.h"
#include "serial_line.h"

#if defined(__linux__)
#  include <sys/eventfd.h>
#endif

namespace tarkel::devlib {
namespace {

int MillisUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up: poll must not wake before the deadline and spin.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

bool IsGoneError(int error) { return error == EIO || error == ENXIO || error == ENODEV || error == EBADF; }

// A pair of descriptors whose read end becomes readable once Signal() ran.
class WakeUp {
public:
    WakeUp() {
#if defined(__linux__)
        read_ = write_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
#else
        int fds[2];
        if (::pipe(fds) == 0) {
            for (int fd : fds) {
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
                ::fcntl(fd, F_SETFL, O_NONBLOCK);
            }
            read_ = fds[0];
            write_ = fds[1];
        }
#endif
    }
    ~WakeUp() {
        if (write_ >= 0 && write_ != read_) ::close(write_);
        if (read_ >= 0) ::close(read_);
    }
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    bool Valid() const { return read_ >= 0; }
    int ReadFd() const { return read_; }
    void Signal() {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(write_, &one, sizeof one);  // already signalled when full
    }

private:
    int read_ = -1;
    int write_ = -1;
};

class PosixSerialLine final : public SerialLine {
public:
    explicit PosixSerialLine(int fd) : fd_(fd) {}
    ~PosixSerialLine() override { ::close(fd_); }  // also releases the flock

    bool Ready() const { return wake_.Valid(); }

    IoResult Write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            if (interrupted_.load()) return {IoStatus::Interrupted, done};
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                return {IsGoneError(errno) ? IoStatus::Gone : IoStatus::Failed, done};
            }
            if (const IoStatus waited = WaitFor(POLLOUT, deadline); waited != IoStatus::Ok) return {waited, done};
        }
        return {IoStatus::Ok, done};
    }

    IoResult Read(std::span<std::uint8_t> buffer, Clock::time_point deadline) override {
        for (;;) {
            if (interrupted_.load()) return {IoStatus::Interrupted, 0};
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n > 0) return {IoStatus::Ok, static_cast<std::size_t>(n)};
            if (n == 0) return {IoStatus::Gone, 0};  // end of file: the other side went away
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return {IsGoneError(errno) ? IoStatus::Gone : IoStatus::Failed, 0};
            }
            if (const IoStatus waited = WaitFor(POLLIN, deadline); waited != IoStatus::Ok) return {waited, 0};
        }
    }

    void DiscardInput() override { ::tcflush(fd_, TCIFLUSH); }

    void Interrupt() override {
        interrupted_.store(true);
        wake_.Signal();
    }

private:
    // Ok when the port is ready for `events` (or reports a condition that the
    // next read or write turns into a result).
    IoStatus WaitFor(short events, Clock::time_point deadline) {
        for (;;) {
            pollfd fds[2] = {{fd_, events, 0}, {wake_.ReadFd(), POLLIN, 0}};
            const int timeout = MillisUntil(deadline);
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return IoStatus::Failed;
            }
            if (fds[1].revents != 0) return IoStatus::Interrupted;
            if (fds[0].revents & POLLNVAL) return IoStatus::Gone;
            if (fds[0].revents & events) return IoStatus::Ok;
            // Hang-up or error without data: the read or write that follows
            // reports it, so a last answer still queued is not lost.
            if (fds[0].revents & (POLLHUP | POLLERR)) return IoStatus::Ok;
            if (ready == 0 && timeout == 0) return IoStatus::Timeout;
        }
    }

    int fd_;
    WakeUp wake_;
    std::atomic<bool> interrupted_{false};
};

bool SetRawMode(int fd, speed_t speed) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB);
#if defined(CRTSCTS)
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
    // VMIN 1: with nothing to read, a non-blocking read fails with EAGAIN, so a
    // read of 0 bytes means end of file (the device went away). With VMIN 0
    // Linux returns 0 for an empty queue as well.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return false;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return false;
    ::tcflush(fd, TCIOFLUSH);
    return true;
}

OpenResult Fail(OpenStatus status, std::string detail, int osError = 0) {
    OpenResult r;
    r.status = status;
    r.detail = std::move(detail);
    r.osError = osError;
    return r;
}

// A path that is a symbolic link whose target is not there: a COMn link left
// behind by an adapter that was unplugged, or one made to a wrong name.
bool IsDanglingLink(const std::string& path) {
    struct stat link {};
    struct stat target {};
    return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::stat(path.c_str(), &target) != 0 &&
           errno == ENOENT;
}

// Why open(2) refused `path`, in the user's terms.
OpenResult OpenRefused(const std::string& path, int error) {
    const std::string text = bus::ErrorText(error);
    switch (error) {
        case ENOENT:
            if (IsDanglingLink(path)) {
                return Fail(OpenStatus::DanglingLink, path + " is a link to a device that is not there", error);
            }
            return Fail(OpenStatus::NotFound, "no such device: " + path + " (" + text + ")", error);
        case ENXIO:
        case ENODEV: return Fail(OpenStatus::NotFound, "no device behind " + path + " (" + text + ")", error);
        case EACCES:
        case EPERM:
            return Fail(
                OpenStatus::PermissionDenied,
                "no permission to open " + path + " (" + text + "; the device's group, dialout on Debian, may open it)",
                error);
        case EBUSY: return Fail(OpenStatus::Busy, path + " is in use (" + text + ")", error);
        default: return Fail(OpenStatus::Failed, "cannot open " + path + ": " + text, error);
    }
}

}  // namespace

OpenResult OpenSerialLine(const std::string& path, int baud) {
    speed_t speed{};
    if (!bus::PosixSpeedOf(baud, &speed)) return Fail(OpenStatus::BadBaud, "unsupported baud rate");

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OpenRefused(path, errno);
    auto line = std::make_unique<PosixSerialLine>(fd);  // owns fd from here on
    if (!::isatty(fd)) return Fail(OpenStatus::NotSerial, path + " is not a serial port (no terminal device)", errno);
    // Exclusivity first: a port in use elsewhere keeps its settings.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) return Fail(OpenStatus::Busy, "another program holds " + path, error);
        return Fail(OpenStatus::Failed, "cannot lock " + path + ": " + bus::ErrorText(error), error);
    }
    // Raw at once: a terminal in its default cooked mode echoes and rewrites bytes.
    if (!SetRawMode(fd, speed)) {
        const int error = errno;
        return Fail(OpenStatus::SettingsRefused,
                    path + " refuses " + std::to_string(baud) + " baud, 8N1 raw: " + bus::ErrorText(error), error);
    }
    if (!line->Ready()) return Fail(OpenStatus::Failed, "no wake-up descriptor for " + path);

    OpenResult r;
    r.status = OpenStatus::Ok;
    r.line = std::move(line);
    return r;
}

}  // namespace tarkel::devlib
