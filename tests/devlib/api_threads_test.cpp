// Several threads on one handle, and a close that races a call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pty_peer.h"
#include "tarkel_dll.h"
#include "test_support.h"

namespace tarkel::test {
namespace {

TEST(Threads, CallsOnOneHandleAreSerialised) {
    // A device that answers each request after a short pause: overlapping
    // requests would flush or mismatch each other's answers.
    PtyPeer peer([](const proto::Frame& r) {
        return Script{{{AnswerTo(r, {0x00, 0x01, '1', '0', '0', '0', 0}), std::chrono::milliseconds(1)}}};
    });
    const TARKEL_HANDLE h = Tarkel_CommOpenWithBaud(peer.SlavePath().c_str(), 115200);
    ASSERT_NE(h, nullptr);
    constexpr int kCallsPerThread = 40;
    std::atomic<int> failures{0};
    auto worker = [&](int address) {
        unsigned char reply[TARKEL_REPLY_SIZE];
        for (int i = 0; i < kCallsPerThread; ++i) {
            StatusBlock block{};
            if (Tarkel_QueryState(h, address, &block, reply) != TARKEL_OK || block.cardInPosition != '1') ++failures;
        }
    };
    std::thread a(worker, 1), b(worker, 2);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(peer.Requests().size(), 2u * kCallsPerThread);
    EXPECT_EQ(Tarkel_CommClose(h), TARKEL_OK);
}

TEST(Threads, CloseWakesACallWaitingForAnAnswer) {
    // A long turnaround budget: without the wake-up the call would wait 10 s.
    ScopedEnv turnaround("TARKEL_TURNAROUND_MS", "10000");
    PtyPeer peer([](const proto::Frame&) { return Script{}; });  // never answers
    const TARKEL_HANDLE h = Tarkel_CommOpen(peer.SlavePath().c_str());
    ASSERT_NE(h, nullptr);

    std::atomic<int> inFlight{-1}, queued{-1};
    const auto started = std::chrono::steady_clock::now();
    std::thread caller([&] {
        char version[TARKEL_VERSION_SIZE] = {};
        inFlight = Tarkel_Reset(h, 5, version, nullptr);
    });
    ASSERT_TRUE(peer.WaitForRequests(1));
    // A second call now queues behind the first on the handle's lock.
    std::thread waiter([&] { queued = Tarkel_EjectCardOut(h, 5, nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Tarkel_CommClose(h), TARKEL_OK);
    caller.join();
    waiter.join();
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(inFlight.load(), TARKEL_ERR_PORT_GONE);
    // The queued call either found the handle closed or ran into the closed port.
    EXPECT_TRUE(queued.load() == TARKEL_ERR_PORT_GONE || queued.load() == TARKEL_ERR_HANDLE) << queued.load();
    EXPECT_LT(took, std::chrono::seconds(5)) << "the close did not wake the call";
    EXPECT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(Tarkel_CommClose(h), TARKEL_ERR_HANDLE);
}

}  // namespace
}  // namespace tarkel::test
