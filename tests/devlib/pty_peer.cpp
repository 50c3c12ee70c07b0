/*
 * Plays a scripted device on the master side of a pseudo-terminal. The constructor opens the pair
 * and starts a thread that cuts incoming bytes into request frames, records each one, and only
 * then asks the responder for an answer, so a test that has seen an answer also finds its request
 * in the list. mutex_ guards that list between the thread and the test. The destructor wakes the
 * thread through a pipe and joins it before any remaining descriptor is closed.
 */
#include "pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace tarkel::test {

Bytes AnswerTo(const proto::Frame& request, Bytes data) {
    return proto::EncodeFrame(proto::kAnswerStart,
                              proto::Frame{request.address, request.sequence, request.command, std::move(data)});
}

PtyPeer::PtyPeer(Responder responder) : responder_(std::move(responder)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    slavePath_ = ::ptsname(master_);
    slaveKeeper_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    int stop[2];
    if (slaveKeeper_ < 0 || ::pipe(stop) != 0) throw std::runtime_error("pseudo-terminal setup failed");
    stopRead_ = stop[0];
    stopWrite_ = stop[1];
    // Started last, because Serve reads master_ and stopRead_ straight away.
    thread_ = std::thread([this] { Serve(); });
}

PtyPeer::~PtyPeer() {
    const char quit = 'q';
    // Serve polls without a timeout, so this byte is what wakes it; without it the join could wait
    // forever.
    [[maybe_unused]] ssize_t n = ::write(stopWrite_, &quit, 1);
    thread_.join();
    CloseMaster();
    ::close(slaveKeeper_);
    ::close(stopRead_);
    ::close(stopWrite_);
}

void PtyPeer::CloseMaster() {
    // exchange returns the old flag, so a close by the script and the one in the destructor add up
    // to a single ::close.
    if (!masterClosed_.exchange(true)) ::close(master_);
}

std::vector<proto::Frame> PtyPeer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool PtyPeer::WaitForRequests(std::size_t count) const {
    // 2000 rounds of 5 ms: gives up after about ten seconds.
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard lock(mutex_);
            if (requests_.size() >= count) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void PtyPeer::Serve() {
    proto::FrameFinder finder(proto::kRequestStart);
    std::array<std::uint8_t, 512> chunk{};
    while (!masterClosed_.load()) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {stopRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return;
        const ssize_t n = ::read(master_, chunk.data(), chunk.size());
        if (n <= 0) continue;
        finder.Feed(std::span(chunk.data(), static_cast<std::size_t>(n)));
        while (auto request = finder.Next()) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(*request);
            }
            Answer(*request);
            // After closeAfter, requests still waiting in the finder are neither recorded nor
            // answered.
            if (masterClosed_.load()) return;
        }
    }
}

void PtyPeer::Answer(const proto::Frame& request) {
    const Script script = responder_(request);
    for (const Piece& piece : script.pieces) {
        std::this_thread::sleep_for(piece.pause);
        std::size_t done = 0;
        while (done < piece.bytes.size()) {
            const ssize_t n = ::write(master_, piece.bytes.data() + done, piece.bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    if (script.closeAfter) CloseMaster();
}

}  // namespace tarkel::test
