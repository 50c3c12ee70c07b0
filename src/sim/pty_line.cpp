/*
 * Opens a pseudo-terminal pair and prepares both ends: the slave gets raw mode and a default rate,
 * the master becomes non-blocking. Both descriptors stay open until destruction. LineBaud reads
 * the rate back through the slave, whose terminal settings are shared with whoever else opens it.
 */
#include "pty_line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "posix_baud_codes.h"

namespace tarkel::sim {
namespace {

[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void MakeRaw(int fd) {
    termios mode{};
    if (::tcgetattr(fd, &mode) != 0) Fail("tcgetattr on the pseudo-terminal");
    ::cfmakeraw(&mode);
    mode.c_cflag |= CLOCAL | CREAD;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    // The line starts at the default rate until the host sets its own.
    speed_t speed{};
    bus::PosixSpeedOf(bus::kDefaultBaud, &speed);
    ::cfsetispeed(&mode, speed);
    ::cfsetospeed(&mode, speed);
    if (::tcsetattr(fd, TCSANOW, &mode) != 0) Fail("tcsetattr on the pseudo-terminal");
}

}  // namespace

PtyLine::PtyLine() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) Fail("posix_openpt");
    char name[128];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(master_);
        throw std::system_error(error, std::generic_category(), "preparing the pseudo-terminal");
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    try {
        if (slave_ < 0) Fail("opening the pseudo-terminal slave");
        MakeRaw(slave_);
        const int flags = ::fcntl(master_, F_GETFL);
        // Keeps the flags already set and adds O_NONBLOCK to the master alone.
        if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) Fail("fcntl on the master");
    } catch (...) {
        if (slave_ >= 0) ::close(slave_);
        ::close(master_);
        throw;
    }
}

PtyLine::~PtyLine() {
    ::close(slave_);
    ::close(master_);
}

int PtyLine::LineBaud() const {
    termios mode{};
    if (::tcgetattr(slave_, &mode) != 0) return 0;
    return bus::BaudOfPosixSpeed(::cfgetospeed(&mode));
}

}  // namespace tarkel::sim
