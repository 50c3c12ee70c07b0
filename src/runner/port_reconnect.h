// Getting the port back after it went away in the middle of a run (a USB
// adapter that a motor reset dropped for a second or two). The handle is
// closed and the same port name reopened every 500 ms, so a COMn link that
// now points at the returned adapter is followed. The name resolves as it did
// for the first open: which rule names COMn is the user's choice, fixed for
// the run (bus::ComRule), never whether a folder exists, so while udev has
// removed the link or its whole folder every reopen is "no such port" for
// that same link, and the outage goes on; it never becomes the legacy
// /dev/ttyS{n-1}. (The name is reopened rather than the link's path: a COMn
// link may hold a network port URL, which only the name's lookup reads.)
// An open port is not yet a returned bus: the link may lead to another
// adapter now. The port counts as back once every tested device that
// answered before the outage answers the reset probe again, as after
// Connect, each with one retry (a corrupted answer to a reset is no missing
// device). A tested address that never answered does not hold the run: it
// stays a no_answer failure of its own.
#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bus_facts.h"
#include "interruptible_pause.h"
#include "output_files.h"
#include "run_options.h"
#include "tarkel_dll.h"

namespace tarkel::runner {

inline constexpr std::chrono::milliseconds kReopenInterval{500};

// One time the port was away: local ISO times and its length.
struct Outage {
    std::string start;
    std::string end;
    double seconds = 0;
};

struct OutageLog {
    std::vector<Outage> outages;
    std::uint64_t callsDuringOutage = 0;  // calls that found the port away; never in an operation's rate
    bool portLost = false;                // the port did not come back in time: the run ended

    double TotalSeconds() const;
};

class PortReconnector {
public:
    PortReconnector(const RunOptions& options, const std::vector<int>& addresses, std::atomic<TARKEL_HANDLE>& port,
                    std::atomic<int>& running, cycle::InterruptiblePause& pause, LogFile& log, std::ostream& err);

    // After a call answered TARKEL_ERR_PORT_GONE: closes the handle and tries
    // to get the bus back until --reconnect-timeout passes or a stop signal
    // comes. True when the port is back with every tested device; the outage
    // is recorded either way.
    bool Reconnect();
    // The device at `address` answered a call (or the start's probe): an
    // outage then waits for it to answer again.
    void Answered(int address);

    OutageLog& Log() { return outages_; }
    const OutageLog& Log() const { return outages_; }

private:
    // Opens the port and probes the tested addresses; the open handle, or
    // null when the port does not open or a device did not answer.
    TARKEL_HANDLE TryOnce();
    void Say(const QString& line);  // standard error and the log, in the run's language

    const RunOptions& options_;
    const std::vector<int>& addresses_;
    std::atomic<TARKEL_HANDLE>& port_;
    std::atomic<int>& running_;
    cycle::InterruptiblePause& pause_;
    LogFile& log_;
    std::ostream& err_;
    OutageLog outages_;
    std::array<bool, bus::kAddressCount> answered_{};
};

}  // namespace tarkel::runner
