// A scripted raw device on the far side of a real pseudo-terminal. Tests open
// its slave through the library; a thread here reads each request frame and
// answers with whatever bytes the test's script chooses.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame.h"

namespace tarkel::test {

using Bytes = std::vector<std::uint8_t>;

// One step of an answer: wait `pause`, then write `bytes`.
struct Piece {
    Bytes bytes;
    std::chrono::milliseconds pause{0};
};

struct Script {
    std::vector<Piece> pieces;  // empty: stay silent
    bool closeAfter = false;    // then close the master side: the port disappears
};

using Responder = std::function<Script(const proto::Frame& request)>;

// The answer frame a correct device sends to `request` with data `data`.
Bytes AnswerTo(const proto::Frame& request, Bytes data);

class PtyPeer {
public:
    explicit PtyPeer(Responder responder);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    // Requests received so far, in order.
    std::vector<proto::Frame> Requests() const;
    // Blocks until `count` requests have arrived (false after a generous wait).
    bool WaitForRequests(std::size_t count) const;

private:
    void Serve();
    void Answer(const proto::Frame& request);
    void CloseMaster();

    Responder responder_;
    int master_ = -1;
    int slaveKeeper_ = -1;  // keeps the line up while the library has the slave closed
    int stopRead_ = -1, stopWrite_ = -1;
    std::string slavePath_;
    mutable std::mutex mutex_;
    std::vector<proto::Frame> requests_;  // guarded by mutex_
    std::atomic<bool> masterClosed_{false};
    std::thread thread_;
};

}  // namespace tarkel::test
