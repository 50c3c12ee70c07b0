#include "bus_simulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#if defined(__linux__)
#  include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "bus_facts.h"
#include "port_names.h"
#include "wire_time.h"

namespace tarkel::sim {
namespace {

// A host that reads nothing for this long loses the rest of the answer
// rather than stalling the bus.
constexpr int kWriteStallMs = 1000;
constexpr std::chrono::milliseconds kHangupPause{10};
// How soon a line that could not be published again is tried once more.
constexpr std::chrono::milliseconds kReplugRetry{100};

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

std::string PortNameOf(const LineOptions& line) {
    return line.comNumber != 0 ? "COM" + std::to_string(line.comNumber) : std::string();
}

int MillisUntil(TimePoint deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SimClock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

BusSimulator::~BusSimulator() { Stop(); }

void BusSimulator::Start(const SimOptions& options) {
    if (running_) throw std::logic_error("the bus simulator is already running");
    if (options.line.comNumber > bus::kMaxComNumber) throw std::invalid_argument("port number out of range");

    auto bus = std::make_unique<Bus>(options.bus, SimClock::now());
    auto line = std::make_unique<PtyLine>();
    const std::string portName = PortNameOf(options.line);
    std::filesystem::path portDir;
    if (!portName.empty()) {
        portDir = ChoosePortDirectory(options.line);
        link_.Publish(portDir, portName, line->SlavePath(), options.line.replaceLink);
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
    portDir_ = portDir;
    lineOptions_ = options.line;
    stopping_ = false;
    {
        std::lock_guard lock(controlMutex_);
        plugged_ = true;
        serving_ = true;
        unplugRequest_.reset();
        replugRequest_ = false;
        unplugs_ = 0;
    }
    thread_ = std::thread(&BusSimulator::Serve, this);
    running_ = true;
}

void BusSimulator::Stop() {
    if (!running_) return;
    {
        std::lock_guard lock(controlMutex_);
        stopping_ = true;
    }
    serveWake_.notify_all();
    WakeServer();
    thread_.join();
    ReleaseLine();
    running_ = false;
}

void BusSimulator::WakeServer() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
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
    SimRecord record;
    {
        std::lock_guard lock(mutex_);
        if (bus_) record = bus_->Record();
    }
    std::lock_guard lock(controlMutex_);
    record.unplugs = unplugs_;
    return record;
}

bool BusSimulator::Unplug(std::chrono::milliseconds length) {
    std::unique_lock lock(controlMutex_);
    if (!serving_) return false;
    unplugRequest_ = length;
    if (!plugged_) {
        serveWake_.notify_all();
        return true;
    }
    WakeServer();  // under the lock: the serving thread, and with it the descriptor, is still there
    lineChanged_.wait(lock, [this] { return !plugged_ || !serving_; });
    return serving_;
}

void BusSimulator::Replug() {
    std::lock_guard lock(controlMutex_);
    if (!serving_ || plugged_) return;
    replugRequest_ = true;
    serveWake_.notify_all();
}

bool BusSimulator::Plugged() const {
    std::lock_guard lock(controlMutex_);
    return serving_ && plugged_;
}

bool BusSimulator::WaitPlugged(std::chrono::milliseconds timeout) {
    std::unique_lock lock(controlMutex_);
    lineChanged_.wait_for(lock, timeout, [this] { return plugged_ || !serving_; });
    return serving_ && plugged_;
}

void BusSimulator::SetLineObserver(std::function<void(const LineEvent&)> observer) { observer_ = std::move(observer); }

void BusSimulator::Serve() {
    TightenTimerSlack();
    ServeLine();
    {
        std::lock_guard lock(controlMutex_);
        serving_ = false;
    }
    lineChanged_.notify_all();
}

void BusSimulator::ServeLine() {
    proto::FrameFinder finder(proto::kRequestStart);
    std::array<std::uint8_t, 4096> buffer;
    TimePoint firstByteAt{};
    const UnplugCycle cycle = lineOptions_.unplugEvery;
    const auto nextCyclePull = [&cycle] {
        return cycle.every.count() > 0 ? SimClock::now() + cycle.every : TimePoint::max();
    };
    TimePoint cyclePull = nextCyclePull();
    while (!stopping_) {
        if (const auto length = TakeUnplug(cyclePull)) {
            if (!StayUnplugged(*length)) return;
            cyclePull = nextCyclePull();
            continue;
        }
        pollfd fds[2] = {{line_->MasterFd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int timeout = !heldInput_.empty() ? 0 : cyclePull == TimePoint::max() ? -1 : MillisUntil(cyclePull);
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (ready == 0 && heldInput_.empty()) continue;  // time for the cycle's next pull
        if (fds[1].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
            continue;  // stop or unplug: looked at on top of the loop
        }
        if ((fds[0].revents & POLLIN) == 0 && heldInput_.empty()) {
            // No host on the line: wait instead of spinning on the hangup.
            if (!SleepUntil(SimClock::now() + kHangupPause)) return;
            continue;
        }
        std::span<const std::uint8_t> bytes;
        std::vector<std::uint8_t> held;
        if (!heldInput_.empty()) {
            held.swap(heldInput_);  // heard (and echoed) during the last answer's wait
            bytes = held;
        } else {
            const ssize_t got = ::read(line_->MasterFd(), buffer.data(), buffer.size());
            if (got <= 0) continue;
            bytes = std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got));
            // A two-wire adapter hears its own transmission before any answer.
            if (lineOptions_.echo) WriteAll(bytes);
        }
        if (finder.Pending().empty()) firstByteAt = SimClock::now();
        finder.Feed(bytes);
        while (std::optional<proto::Frame> request = finder.Next(IsBusAddress)) {
            AnswerRequest(*request, firstByteAt, finder.DiscardedBytes());
            firstByteAt = SimClock::now();
        }
        std::lock_guard lock(mutex_);
        bus_->SetDiscardedBytes(finder.DiscardedBytes());
    }
}

std::optional<std::chrono::milliseconds> BusSimulator::TakeUnplug(TimePoint cyclePull) {
    std::lock_guard lock(controlMutex_);
    if (unplugRequest_) return std::exchange(unplugRequest_, std::nullopt);
    if (SimClock::now() >= cyclePull) return lineOptions_.unplugEvery.length;
    return std::nullopt;
}

// Closes the line and removes its link, then waits for the time to plug in
// again (a later Unplug restarts the wait, Replug ends it). False when the
// simulator stops meanwhile.
bool BusSimulator::StayUnplugged(std::chrono::milliseconds length) {
    line_.reset();
    link_.Remove();
    {
        std::lock_guard lock(mutex_);
        slavePath_.clear();
        linkPath_.clear();
    }
    Announce(false);  // before Unplug returns, so the news comes first
    {
        std::lock_guard lock(controlMutex_);
        plugged_ = false;
        replugRequest_ = false;
        ++unplugs_;
    }
    lineChanged_.notify_all();

    TimePoint due = SimClock::now() + length;
    for (;;) {
        {
            std::unique_lock lock(controlMutex_);
            serveWake_.wait_until(lock, due, [this] { return stopping_ || replugRequest_ || unplugRequest_; });
            if (stopping_) return false;
            if (unplugRequest_) {
                due = SimClock::now() + *std::exchange(unplugRequest_, std::nullopt);
                continue;
            }
            if (!replugRequest_ && SimClock::now() < due) continue;
            replugRequest_ = false;
        }
        if (PlugIn()) return true;
        // No pseudo-terminal, or the name was taken meanwhile: try again.
        due = SimClock::now() + kReplugRetry;
    }
}

bool BusSimulator::PlugIn() {
    try {
        auto line = std::make_unique<PtyLine>();
        const std::string portName = PortNameOf(lineOptions_);
        if (!portName.empty()) link_.Publish(portDir_, portName, line->SlavePath(), lineOptions_.replaceLink);
        line_ = std::move(line);
    } catch (const std::exception&) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        slavePath_ = line_->SlavePath();
        linkPath_ = link_.Path();
    }
    Announce(true);  // before WaitPlugged returns
    {
        std::lock_guard lock(controlMutex_);
        plugged_ = true;
    }
    lineChanged_.notify_all();
    return true;
}

void BusSimulator::Announce(bool plugged) {
    if (observer_) observer_(LineEvent{plugged, plugged ? line_->SlavePath() : std::string()});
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
        if (baud <= 0) baud = bus::kDefaultBaud;
        byteTime = ByteTime(baud);
        start = std::max(now, firstByteAt + WireTime(proto::FrameSize(request.data.size()), baud));
    }
    Transmit(reply.bytes, start + reply.delay, byteTime);
}

bool BusSimulator::Transmit(std::span<const std::uint8_t> bytes, TimePoint start, std::chrono::nanoseconds byteTime) {
    if (!WaitEchoing(start)) return false;
    if (byteTime.count() == 0) return WriteAll(bytes);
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

// Waits for a device's answer time as SleepUntil does. On a two-wire line
// the adapter's echo does not wait for the device: what the host sends
// meanwhile is echoed at once and kept for the serving loop (up to a bound: a
// host that floods a slow device loses the excess, as the device would).
bool BusSimulator::WaitEchoing(TimePoint deadline) {
    constexpr std::size_t kHeldLimit = std::size_t{64} * 1024;
    if (!lineOptions_.echo) return SleepUntil(deadline);
    std::array<std::uint8_t, 512> chunk;
    for (;;) {
        if (stopping_) return false;
        const auto left = deadline - SimClock::now();
        if (left <= SimClock::duration::zero()) return true;
        const auto seconds = std::chrono::floor<std::chrono::seconds>(left);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
        pollfd fds[2] = {{line_->MasterFd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::ppoll(fds, 2, &timeout, nullptr);
        if (ready < 0 && errno != EINTR) return SleepUntil(deadline);
        if (ready <= 0) continue;
        // A stop or unplug, or a host that went away: the serving loop deals
        // with it once the answer is out.
        if (fds[1].revents != 0 || (fds[0].revents & POLLIN) == 0) return SleepUntil(deadline);
        const ssize_t got = ::read(line_->MasterFd(), chunk.data(), chunk.size());
        if (got <= 0) continue;
        const std::span<const std::uint8_t> bytes(chunk.data(), static_cast<std::size_t>(got));
        WriteAll(bytes);
        const std::size_t room = kHeldLimit - std::min(kHeldLimit, heldInput_.size());
        heldInput_.insert(heldInput_.end(), bytes.begin(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
    }
}

bool BusSimulator::SleepUntil(TimePoint deadline) {
    std::unique_lock lock(controlMutex_);
    return !serveWake_.wait_until(lock, deadline, [this] { return stopping_.load(); });
}

}  // namespace tarkel::sim
