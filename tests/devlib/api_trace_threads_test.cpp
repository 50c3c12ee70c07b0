// The trace handler replaced while two threads are in calls: every record
// whole and given to a handler with its own context, a replaced handler never
// running once the replacing call returned (its context is freed right
// then), and every call that starts after a replacement reported to the new
// handler.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "pty_peer.h"
#include "tarkel_dll.h"
#include "tarkel_trace.h"

namespace tarkel::test {
namespace {

const Bytes kStatusPayload{0x00, 0x05, '1', '0', '0', '2', 17};

// The context of one installation. Handlers check that the context they get
// is theirs and that the record is whole.
struct Installation {
    int owner = 0;  // which handler was installed with it
    std::vector<std::string> ports;
    std::atomic<int> records{0};
    std::atomic<int> torn{0};
    std::atomic<int> running{0};
};

bool Whole(const TarkelTraceRecord& r, const Installation& installation) {
    bool portKnown = false;
    for (const std::string& port : installation.ports) portKnown = portKnown || port == r.port;
    return r.size == sizeof(TarkelTraceRecord) && portKnown && r.command == 0x11 && r.result == TARKEL_OK &&
           r.requestLength == proto::FrameSize(0) && r.request != nullptr && r.request[3] == 0x11 &&
           r.receivedLength == proto::FrameSize(kStatusPayload.size()) && r.answerOffset == 0 &&
           r.answerLength == r.receivedLength && std::string(r.resultName) == "OK";
}

template <int kOwner>
void TARKEL_CALL Count(const TarkelTraceRecord* record, void* context) {
    auto& installation = *static_cast<Installation*>(context);
    installation.running.fetch_add(1);
    if (installation.owner != kOwner || !Whole(*record, installation)) installation.torn.fetch_add(1);
    // Stay a little, so that replacements meet handlers in the middle of a call.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    installation.records.fetch_add(1);
    installation.running.fetch_sub(1);
}

TEST(TraceHandlerThreads, SwappedWhileTwoThreadsCall) {
    const auto answer = [](const proto::Frame& r) { return Script{{{AnswerTo(r, kStatusPayload)}}}; };
    PtyPeer peerA(answer), peerB(answer);
    const std::vector<std::string> ports{peerA.SlavePath(), peerB.SlavePath()};
    const TARKEL_HANDLE a = Tarkel_CommOpenWithBaud(ports[0].c_str(), 115200);
    const TARKEL_HANDLE b = Tarkel_CommOpenWithBaud(ports[1].c_str(), 115200);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    // Each thread counts the calls it started once the last installation had
    // begun, and those it started after it had returned.
    constexpr int kCallsAfterLastSwap = 20;
    std::atomic<bool> lastInstalling{false}, lastInstalled{false};
    std::atomic<int> failures{0};
    std::atomic<int> callsAfter[2] = {0, 0}, callsSince[2] = {0, 0};
    auto caller = [&](TARKEL_HANDLE h, int index) {
        StatusBlock block{};
        int after = 0, since = 0;
        while (after < kCallsAfterLastSwap) {
            const bool installing = lastInstalling.load();
            const bool installed = lastInstalled.load();
            if (Tarkel_QueryState(h, index, &block, nullptr) != TARKEL_OK) failures.fetch_add(1);
            if (installing) ++since;
            if (installed) ++after;
        }
        callsAfter[index] = after;
        callsSince[index] = since;
    };
    std::thread first(caller, a, 0), second(caller, b, 1);

    // Swap between two handlers, each time with a fresh context that is freed
    // as soon as the swap returns: a handler still running with it would be
    // counted (and caught by AddressSanitizer).
    int stillRunning = 0, torn = 0, delivered = 0;
    auto current = std::make_unique<Installation>();
    current->owner = 1;
    current->ports = ports;
    ASSERT_EQ(Tarkel_SetTraceHandler(&Count<1>, current.get()), TARKEL_OK);
    for (int swap = 0; swap < 60; ++swap) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto next = std::make_unique<Installation>();
        next->owner = swap % 2 == 0 ? 2 : 1;
        next->ports = ports;
        ASSERT_EQ(Tarkel_SetTraceHandler(next->owner == 1 ? &Count<1> : &Count<2>, next.get()), TARKEL_OK);
        stillRunning += current->running.load();
        torn += current->torn.load();
        delivered += current->records.load();
        current = std::move(next);
    }
    // The last handler: every call that starts from now on is reported to it.
    auto last = std::make_unique<Installation>();
    last->owner = 3;
    last->ports = ports;
    lastInstalling = true;
    ASSERT_EQ(Tarkel_SetTraceHandler(&Count<3>, last.get()), TARKEL_OK);
    lastInstalled = true;
    stillRunning += current->running.load();
    torn += current->torn.load();
    delivered += current->records.load();
    current.reset();
    first.join();
    second.join();
    ASSERT_EQ(Tarkel_SetTraceHandler(nullptr, nullptr), TARKEL_OK);
    stillRunning += last->running.load();
    const int lastRecords = last->records.load();
    torn += last->torn.load();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(stillRunning, 0) << "a replaced handler was still running";
    EXPECT_EQ(torn, 0) << "a record was not whole or reached a handler with another one's context";
    EXPECT_GT(delivered, 0);
    // Every call started after the last installation returned, and at most
    // those started once it had begun plus one call per thread under way then.
    EXPECT_GE(lastRecords, callsAfter[0] + callsAfter[1]);
    EXPECT_LE(lastRecords, callsSince[0] + callsSince[1] + 2);
    EXPECT_EQ(Tarkel_CommClose(a), TARKEL_OK);
    EXPECT_EQ(Tarkel_CommClose(b), TARKEL_OK);
}

}  // namespace
}  // namespace tarkel::test
