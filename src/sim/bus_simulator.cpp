#include "bus_simulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "port_names.h"
#include "wire_time.h"

namespace tarkel::sim {
namespace {

constexpr int kFallbackBaud = 9600;
// A host that reads nothing for this long loses the rest of the answer
// rather than stalling the bus.
constexpr int kWriteStallMs = 1000;
constexpr std::chrono::milliseconds kHangupPause{10};

// Answer bytes are paced one byte time apart, 87 us at 115200 baud; the
// kernel's default timer slack of 50 us would make every paced wake-up that
// much late. One microsecond keeps the emulated line close to a real one.
void TightenTimerSlack() {
#if defined(__linux__)
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

bool IsBusAddress(const proto::Frame& frame) { return frame.address < bus::kAddressCount; }

std::filesystem::path ChoosePortDirectory(const LineOptions& line) {
    if (!line.portDir.empty()) return line.portDir;
    const std::string directory = bus::PortDirectory();
    if (directory.empty()) {
        throw std::runtime_error("no port directory: set TARKEL_PORT_DIR (or XDG_RUNTIME_DIR or HOME)");
    }
    return directory;
}

}  // namespace

BusSimulator::~BusSimulator() { Stop(); }

void BusSimulator::Start(const SimOptions& options) {
    if (running_) throw std::logic_error("the bus simulator is already running");
    if (options.line.comNumber > bus::kMaxComNumber) throw std::invalid_argument("port number out of range");

    auto bus = std::make_unique<Bus>(options.bus, SimClock::now());
    auto line = std::make_unique<PtyLine>();
    std::string portName;
    if (options.line.comNumber != 0) {
        portName = "COM" + std::to_string(options.line.comNumber);
        link_.Publish(ChoosePortDirectory(options.line), portName, line->SlavePath(), options.line.replaceLink);
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        link_.Remove();
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    {
        std::lock_guard lock(mutex_);
        bus_ = std::move(bus);
        slavePath_ = line->SlavePath();
        linkPath_ = link_.Path();
        portName_ = portName;
    }
    line_ = std::move(line);
    lineOptions_ = options.line;
    stopping_ = false;
    thread_ = std::thread(&BusSimulator::Serve, this);
    running_ = true;
}

void BusSimulator::Stop() {
    if (!running_) return;
    {
        std::lock_guard lock(sleepMutex_);
        stopping_ = true;
    }
    sleepWake_.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ReleaseLine();
    running_ = false;
}

void BusSimulator::ReleaseLine() {
    ::close(wakeFd_);
    wakeFd_ = -1;
    link_.Remove();
    line_.reset();
    std::lock_guard lock(mutex_);
    slavePath_.clear();
    linkPath_.clear();
    portName_.clear();
}

std::string BusSimulator::SlavePath() const {
    std::lock_guard lock(mutex_);
    return slavePath_;
}

std::filesystem::path BusSimulator::LinkPath() const {
    std::lock_guard lock(mutex_);
    return linkPath_;
}

std::string BusSimulator::PortName() const {
    std::lock_guard lock(mutex_);
    return portName_;
}

InsertResult BusSimulator::InsertCard(std::uint8_t address, CardSide side, std::optional<Card> card) {
    std::lock_guard lock(mutex_);
    if (!bus_) return InsertResult::NoDevice;
    return bus_->InsertCard(address, side, std::move(card), SimClock::now());
}

bool BusSimulator::SetMachineFault(std::uint8_t address, bool fault) {
    std::lock_guard lock(mutex_);
    return bus_ && bus_->SetMachineFault(address, fault);
}

bool BusSimulator::SetSilent(std::uint8_t address, bool silent) {
    std::lock_guard lock(mutex_);
    return bus_ && bus_->SetSilent(address, silent);
}

std::optional<DeviceView> BusSimulator::Device(std::uint8_t address) {
    std::lock_guard lock(mutex_);
    if (!bus_) return std::nullopt;
    return bus_->View(address, SimClock::now());
}

SimRecord BusSimulator::Record() {
    std::lock_guard lock(mutex_);
    return bus_ ? bus_->Record() : SimRecord{};
}

void BusSimulator::Serve() {
    TightenTimerSlack();
    proto::FrameScanner scanner(proto::kRequestStart);
    std::array<std::uint8_t, 4096> buffer;
    TimePoint firstByteAt{};
    while (!stopping_) {
        pollfd fds[2] = {{line_->MasterFd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) {
            // No host on the line: wait instead of spinning on the hangup.
            if (!SleepUntil(SimClock::now() + kHangupPause)) return;
            continue;
        }
        const ssize_t got = ::read(line_->MasterFd(), buffer.data(), buffer.size());
        if (got <= 0) continue;
        if (scanner.Pending().empty()) firstByteAt = SimClock::now();
        scanner.Feed(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
        while (std::optional<proto::Frame> request = scanner.Next(IsBusAddress)) {
            AnswerRequest(*request, firstByteAt, scanner.DiscardedBytes());
            firstByteAt = SimClock::now();
        }
        std::lock_guard lock(mutex_);
        bus_->SetDiscardedBytes(scanner.DiscardedBytes());
    }
}

// With wire time emulated, the answer starts no earlier than a real device
// could have heard the whole request, and its bytes leave one byte time apart.
void BusSimulator::AnswerRequest(const proto::Frame& request, TimePoint firstByteAt, std::size_t discarded) {
    const TimePoint now = SimClock::now();
    Reply reply;
    {
        std::lock_guard lock(mutex_);
        bus_->SetDiscardedBytes(discarded);  // before the answer, so whoever reads it sees a settled record
        reply = bus_->Handle(request, now);
    }
    if (reply.bytes.empty()) return;
    TimePoint start = now;
    std::chrono::nanoseconds byteTime{0};
    if (lineOptions_.emulateWireTime) {
        int baud = lineOptions_.baud > 0 ? lineOptions_.baud : line_->LineBaud();
        if (baud <= 0) baud = kFallbackBaud;
        byteTime = ByteTime(baud);
        start = std::max(now, firstByteAt + WireTime(proto::FrameSize(request.data.size()), baud));
    }
    Transmit(reply.bytes, start + reply.delay, byteTime);
}

bool BusSimulator::Transmit(std::span<const std::uint8_t> bytes, TimePoint start, std::chrono::nanoseconds byteTime) {
    if (byteTime.count() == 0) return SleepUntil(start) && WriteAll(bytes);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A byte is complete on the far side one byte time after it began.
        if (!SleepUntil(start + byteTime * static_cast<long long>(sent + 1))) return false;
        const auto elapsed = SimClock::now() - start;
        const std::size_t due = std::min(bytes.size(), static_cast<std::size_t>(elapsed / byteTime));
        if (due <= sent) continue;  // woken early
        if (!WriteAll(bytes.subspan(sent, due - sent))) return false;
        sent = due;
    }
    return true;
}

bool BusSimulator::WriteAll(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(line_->MasterFd(), bytes.data(), bytes.size());
        if (written > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd fds[2] = {{line_->MasterFd(), POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, kWriteStallMs) <= 0 || fds[1].revents != 0) return false;
    }
    return true;
}

bool BusSimulator::SleepUntil(TimePoint deadline) {
    std::unique_lock lock(sleepMutex_);
    return !sleepWake_.wait_until(lock, deadline, [this] { return stopping_.load(); });
}

}  // namespace tarkel::sim
