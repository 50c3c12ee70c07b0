// What the cycle-test engine needs from whoever shows the test: the console
// dialog, a test double, or a tool without a window. Every call comes from the
// worker thread; an implementation carries it to wherever its display lives.
// The engine speaks of addresses and operations only; how they are shown
// (check boxes, fields, a report) is the host's affair.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>

#include "cycle_operations.h"
#include "tarkel_dll.h"

namespace tarkel::cycle {

// An operation's counts so far in this test.
struct Tally {
    std::int32_t attempts = 0;
    std::int32_t successes = 0;
};

// One device call the engine made, for hosts that keep statistics.
struct CallRecord {
    Operation operation;
    int address;
    int result;  // the library's result: 0 success, anything else failure
    std::chrono::steady_clock::duration elapsed;
};

class CycleHost {
public:
    virtual ~CycleHost() = default;

    // Looked at afresh before every use, so a change during the run counts
    // from the next look on.
    virtual bool AddressSelected(int address) = 0;
    virtual bool OperationSelected(Operation operation) = 0;  // the four card operations

    // A card operation's attempt has been counted (tally.attempts includes it)
    // and its call is about to be made.
    virtual void AttemptStarted(Operation operation, const Tally& tally) = 0;
    // The call returned; tally holds the counts after it.
    virtual void AttemptEnded(Operation operation, const Tally& tally, bool succeeded) = 0;
    // The run flag has been cleared and the test is over; the stop line follows.
    virtual void TestEnded() = 0;

    // One finished message for the event log (the host adds time and line end).
    virtual void AppendLog(const QString& message) = 0;
    // The block of a successful status query.
    virtual void ShowStatus(const StatusBlock& block) = 0;
    // Every pause of the test goes through here, so it can be cut short or
    // replaced by a test.
    virtual void Sleep(int milliseconds) = 0;

    // Optional observation points.
    virtual void CallFinished(const CallRecord& /*record*/) {}
    virtual void PassFinished() {}  // after address 15, before the run flag is looked at
};

}  // namespace tarkel::cycle
