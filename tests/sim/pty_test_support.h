// Helpers for the tests that run a simulator on a real pseudo-terminal: the
// shared temporary folder and scoped environment variable (test_support.h),
// and a raw host end of the line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "test_support.h"

namespace tarkel::sim::testing {

using test::kReplugWait;
using test::ScopedEnv;
using test::TempDir;

// The host end of a simulator's line, speaking raw frames.
class RawHost {
public:
    explicit RawHost(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~RawHost() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawHost(const RawHost&) = delete;
    RawHost& operator=(const RawHost&) = delete;
    bool Open() const { return fd_ >= 0; }

    bool Send(const std::vector<std::uint8_t>& bytes) {
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // The next good answer frame, or nullopt after `limit` without one.
    std::optional<proto::Frame> Receive(std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto frame = finder_.Next()) return frame;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd fds{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fds, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            std::uint8_t buffer[512];
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) return std::nullopt;
            finder_.Feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)));
        }
    }

    // The next `count` bytes as they come, or what came before `limit` passed.
    std::vector<std::uint8_t> ReceiveBytes(std::size_t count,
                                           std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
        std::vector<std::uint8_t> bytes;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (bytes.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd fds{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fds, 1, static_cast<int>(left.count())) <= 0) break;
            std::uint8_t byte = 0;
            if (::read(fd_, &byte, 1) != 1) break;
            bytes.push_back(byte);
        }
        return bytes;
    }

    // True once the line has hung up under the host (the other side closed
    // it): a read ends without data, as it does when a USB adapter is pulled.
    bool HungUp(std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
        pollfd fds{fd_, POLLIN, 0};
        if (::poll(&fds, 1, static_cast<int>(limit.count())) <= 0) return false;
        std::uint8_t byte = 0;
        return ::read(fd_, &byte, 1) <= 0;
    }

private:
    int fd_;
    proto::FrameFinder finder_{proto::kAnswerStart};
};

}  // namespace tarkel::sim::testing
