// The bus simulator as an object: a pseudo-terminal line, published as COMn,
// served by a thread of its own that answers every request as the simulated
// devices would. Used by the tarkel_sim program and, in process, by tests.
//
//   tarkel::sim::BusSimulator sim;
//   tarkel::sim::SimOptions options;
//   options.bus.devices = {0, 3, 12};
//   options.line.comNumber = 7;
//   sim.Start(options);                       // the console can now open COM7
//   sim.InsertCard(3, tarkel::sim::CardSide::Front);
//   tarkel::sim::SimRecord record = sim.Record();
//   sim.Unplug(std::chrono::seconds(2));      // COM7 is gone, open handles hang up
//   sim.WaitPlugged(std::chrono::seconds(5)); // COM7 is back, on a new pseudo-terminal
//   sim.Stop();                               // the link is gone
//
// Start and Stop belong to one controlling thread; every other method may be
// called from any thread at any time, also while requests are served. After
// Stop the last run's devices and record can still be read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bus.h"
#include "port_link.h"
#include "pty_line.h"
#include "sim_options.h"

namespace tarkel::sim {

// The line was pulled (plugged false) or published again (plugged true, on
// the new pseudo-terminal slavePath).
struct LineEvent {
    bool plugged = false;
    std::string slavePath;
};

class BusSimulator {
public:
    BusSimulator() = default;
    ~BusSimulator();
    BusSimulator(const BusSimulator&) = delete;
    BusSimulator& operator=(const BusSimulator&) = delete;

    // Opens the line, publishes it and starts serving. Throws (and leaves
    // nothing behind) on a bad device list, a bad port number, a taken port
    // name or a system failure. Throws std::logic_error while running.
    void Start(const SimOptions& options);
    // Stops serving, removes the link and closes the line. Idempotent.
    void Stop();

    bool Running() const { return running_; }
    std::string SlavePath() const;           // "/dev/pts/N"; empty when stopped or unplugged
    std::filesystem::path LinkPath() const;  // empty when stopped, unplugged or unpublished
    std::string PortName() const;            // "COM7", also while unplugged; empty when unpublished

    // Pulls the line out as a USB adapter that drops out: the pseudo-terminal
    // is closed (a host's open port hangs up) and the link removed; `length`
    // later a new pseudo-terminal is published under the same name. The
    // devices keep their state and their clock: a card due to be fed while
    // the line was out is there afterwards. Returns once the line is closed;
    // false when not running.
    // While unplugged, the line comes back `length` after the latest call.
    bool Unplug(std::chrono::milliseconds length);
    // Ends an unplug now (the new line follows shortly; see WaitPlugged).
    void Replug();
    // True while the line is published (or open, with no port name).
    bool Plugged() const;
    // Waits until the line is plugged; false when it is not after `timeout`
    // or the simulator stopped.
    bool WaitPlugged(std::chrono::milliseconds timeout);
    // Told on the serving thread after every unplug and every new line. Set
    // before Start.
    void SetLineObserver(std::function<void(const LineEvent&)> observer);

    // No device (or not started): NoDevice. Without a card, the device's
    // card maker makes one (1D or QR by the feed's QR share).
    InsertResult InsertCard(std::uint8_t address, CardSide side, std::optional<Card> card = std::nullopt);
    bool SetMachineFault(std::uint8_t address, bool fault);
    bool SetSilent(std::uint8_t address, bool silent);
    std::optional<DeviceView> Device(std::uint8_t address);
    SimRecord Record();

private:
    void Serve();
    void ServeLine();
    void WakeServer();
    std::optional<std::chrono::milliseconds> TakeUnplug(TimePoint periodicAt);
    bool StayUnplugged(std::chrono::milliseconds length);
    bool PlugIn();
    void Announce(bool plugged);
    void AnswerRequest(const proto::Frame& request, TimePoint firstByteAt, std::size_t discarded);
    bool Transmit(std::span<const std::uint8_t> bytes, TimePoint start, std::chrono::nanoseconds byteTime);
    bool WriteAll(std::span<const std::uint8_t> bytes);
    bool SleepUntil(TimePoint deadline);
    bool WaitEchoing(TimePoint deadline);
    void ReleaseLine();

    // Guards the bus and the published names.
    mutable std::mutex mutex_;
    std::unique_ptr<Bus> bus_;
    std::string slavePath_;
    std::filesystem::path linkPath_;
    std::string portName_;

    // Set up by Start and released by Stop on the controlling thread; in
    // between the serving thread owns them (it pulls and replaces the line).
    std::unique_ptr<PtyLine> line_;
    PortLink link_;
    std::filesystem::path portDir_;
    LineOptions lineOptions_;
    std::function<void(const LineEvent&)> observer_;
    int wakeFd_ = -1;
    // What the host sent while a device took its time to answer, already
    // echoed: the serving loop reads it before the line. Serving thread only.
    std::vector<std::uint8_t> heldInput_;
    std::thread thread_;

    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    // Guards the serving thread's waits and the line's state below.
    mutable std::mutex controlMutex_;
    std::condition_variable serveWake_;    // stop, unplug or replug asked for
    std::condition_variable lineChanged_;  // plugged_ changed or serving ended
    bool plugged_ = false;
    bool serving_ = false;
    std::optional<std::chrono::milliseconds> unplugRequest_;
    bool replugRequest_ = false;
    std::uint64_t unplugs_ = 0;
};

}  // namespace tarkel::sim
