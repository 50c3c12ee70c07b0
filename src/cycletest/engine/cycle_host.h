// What the cycle-test engine needs from whoever shows the test: the console
// dialog, a test double, or a tool without a window. Every call comes from the
// worker thread; an implementation carries it to wherever its controls live.
#pragma once

#include <QString>
#include <chrono>

#include "tarkel_dll.h"

namespace tarkel::cycle {

// The device calls the engine makes, for hosts that keep statistics.
enum class DeviceCall { QueryState, ReadBarcode, EjectCardFront, EjectCardOut, CaptureCardOut };

struct CallRecord {
    DeviceCall call;
    int address;
    int result;  // the library's result: 0 success, anything else failure
    std::chrono::steady_clock::duration elapsed;
};

class CycleHost {
public:
    virtual ~CycleHost() = default;

    // Controls by identifier (address boxes 1012 + n, option boxes 1063 + 8r,
    // fields 1065/1067/1069 + 8r, Start 1049, Stop 1050).
    virtual bool IsChecked(int id) = 0;
    virtual void SetText(int id, const QString& text) = 0;
    virtual void Enable(int id, bool enable) = 0;

    // One finished message for the event log (the host adds time and line end).
    virtual void AppendLog(const QString& message) = 0;
    // The block of a successful status query, for the nine status labels.
    virtual void ShowStatus(const StatusBlock& block) = 0;
    // Every pause of the test goes through here, so it can be cut short or
    // replaced by a test.
    virtual void Sleep(int milliseconds) = 0;

    // Optional observation points; the console ignores them.
    virtual void CallFinished(const CallRecord& /*record*/) {}
    virtual void PassFinished() {}  // after address 15, before the run flag is looked at
};

}  // namespace tarkel::cycle
