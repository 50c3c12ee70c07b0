/*
 * Closes a port that went away and keeps reopening it by name until the devices heard before the
 * outage answer again, the timeout passes or the run is stopped. Answered() collects, during the
 * run, the addresses that a later Reconnect() will insist on. Reconnect() publishes the state
 * through the shared `port_`: null while the port is away, the new handle once it is back. Each
 * outage is recorded, whether or not it ended well.
 */
#include "port_reconnect.h"

#include <QString>
#include <algorithm>

#include "bus_probe.h"
#include "run_report.h"
#include "runner_texts.h"

namespace tarkel::runner {

double OutageLog::TotalSeconds() const {
    double total = 0;
    for (const Outage& outage : outages) total += outage.seconds;
    return total;
}

PortReconnector::PortReconnector(const RunOptions& options, const std::vector<int>& addresses,
                                 std::atomic<TARKEL_HANDLE>& port, std::atomic<int>& running,
                                 cycle::InterruptiblePause& pause, LogFile& log, std::ostream& err)
    : options_(options), addresses_(addresses), port_(port), running_(running), pause_(pause), log_(log), err_(err) {}

void PortReconnector::Say(const QString& line) {
    err_ << "tarkel_cycle: " << line.toStdString() << '\n' << std::flush;
    log_.Write(line);
}

// An address outside the table is ignored. A flag once set stays set for the life of the object.
void PortReconnector::Answered(int address) {
    if (address >= 0 && address < bus::kAddressCount) answered_[static_cast<std::size_t>(address)] = true;
}

namespace {

// Those of `wanted` that are not in `answered`.
std::vector<int> Missing(const std::vector<int>& wanted, const std::vector<int>& answered) {
    std::vector<int> missing;
    for (int address : wanted)
        if (std::find(answered.begin(), answered.end(), address) == answered.end()) missing.push_back(address);
    return missing;
}

}  // namespace

TARKEL_HANDLE PortReconnector::TryOnce() {
    TARKEL_HANDLE handle = Tarkel_CommOpenWithBaud(options_.port.c_str(), options_.baud);
    if (handle == nullptr) return nullptr;
    std::vector<int> missing;
    // The flags are indexed without a check, so `addresses_` must hold only values from 0 to
    // kAddressCount - 1. If none has answered yet, nothing is probed and an opened port is enough.
    for (int address : addresses_)
        if (answered_[static_cast<std::size_t>(address)]) missing.push_back(address);
    unsigned char reply[TARKEL_REPLY_SIZE] = {};
    // The second round asks only those still silent: with 1, 2 and 3 expected and 2 unheard, it
    // probes 2 alone.
    for (int round = 0; round < 2 && !missing.empty(); ++round)
        missing = Missing(missing, ProbeAddresses(handle, missing, reply, log_).answered);
    if (missing.empty()) return handle;
    Tarkel_CommClose(handle);
    return nullptr;
}

bool PortReconnector::Reconnect() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    Outage outage{IsoLocalNow(), {}, 0};
    // The handle is taken out of `port_` before it is closed, so a later load finds null and not a
    // closed handle.
    if (TARKEL_HANDLE gone = port_.exchange(nullptr)) Tarkel_CommClose(gone);
    const char* port = options_.port.c_str();
    Say(FormatMessage(kPortGoneReconnecting, port, outage.start.c_str()));

    TARKEL_HANDLE back = nullptr;
    while (running_.load() != 0) {
        const Clock::time_point attempt = Clock::now();
        if ((back = TryOnce()) != nullptr) break;
        // Checked after the attempt, so even a zero timeout gets one try, and a slow attempt can
        // make the outage longer than the timeout.
        if (Clock::now() - started >= options_.reconnectTimeout) break;
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - attempt);
        // Attempts start 500 ms apart: one that took 120 ms is followed by a 380 ms pause, one
        // that took longer by none.
        if (spent < kReopenInterval) pause_.Sleep(static_cast<int>((kReopenInterval - spent).count()));
    }
    outage.end = IsoLocalNow();
    outage.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    outages_.outages.push_back(outage);
    const std::string length = Fixed(outage.seconds, 3);
    if (back != nullptr) {
        port_.store(back);
        Say(FormatMessage(kPortBack, port, outage.end.c_str(), length.c_str()));
        return true;
    }
    // A stop signal during the outage ends the run as any signal does; only
    // the timeout loses the port.
    outages_.portLost = running_.load() != 0;
    Say(FormatMessage(outages_.portLost ? kPortNotBack : kPortStillAway, port, length.c_str()));
    return false;
}

}  // namespace tarkel::runner
