#include "port_reconnect.h"

#include <QString>
#include <algorithm>

#include "bus_probe.h"
#include "run_report.h"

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

void PortReconnector::Say(const std::string& line) {
    err_ << "tarkel_cycle: " << line << '\n' << std::flush;
    log_.Write(QString::fromStdString(line));
}

TARKEL_HANDLE PortReconnector::TryOnce() {
    TARKEL_HANDLE handle = Tarkel_CommOpenWithBaud(options_.port.c_str(), options_.baud);
    if (handle == nullptr) return nullptr;
    unsigned char reply[TARKEL_REPLY_SIZE] = {};
    const ProbeResult probe = ProbeAddresses(handle, addresses_, reply, log_);
    const bool allBack = std::all_of(addresses_.begin(), addresses_.end(), [&](int address) {
        return std::find(probe.answered.begin(), probe.answered.end(), address) != probe.answered.end();
    });
    if (allBack) return handle;
    Tarkel_CommClose(handle);
    return nullptr;
}

bool PortReconnector::Reconnect() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    Outage outage{IsoLocalNow(), {}, 0};
    if (TARKEL_HANDLE gone = port_.exchange(nullptr)) Tarkel_CommClose(gone);
    Say("port " + options_.port + " gone at " + outage.start + ", reconnecting");

    TARKEL_HANDLE back = nullptr;
    while (running_.load() != 0) {
        const Clock::time_point attempt = Clock::now();
        if ((back = TryOnce()) != nullptr) break;
        if (Clock::now() - started >= options_.reconnectTimeout) break;
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - attempt);
        if (spent < kReopenInterval) pause_.Sleep(static_cast<int>((kReopenInterval - spent).count()));
    }
    outage.end = IsoLocalNow();
    outage.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    outages_.outages.push_back(outage);
    const std::string length = Fixed(outage.seconds, 3) + " s";
    if (back != nullptr) {
        port_.store(back);
        Say("port " + options_.port + " back at " + outage.end + " after " + length);
        return true;
    }
    // A stop signal during the outage ends the run as any signal does; only
    // the timeout loses the port.
    outages_.portLost = running_.load() != 0;
    Say("port " + options_.port + (outages_.portLost ? " did not come back within " : " still away after ") + length);
    return false;
}

}  // namespace tarkel::runner
