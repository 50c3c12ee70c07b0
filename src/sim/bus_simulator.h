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
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "bus.h"
#include "port_link.h"
#include "pty_line.h"
#include "sim_options.h"

namespace tarkel::sim {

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
    std::string SlavePath() const;              // "/dev/pts/N"; empty when stopped
    std::filesystem::path LinkPath() const;     // empty when stopped or unpublished
    std::string PortName() const;               // "COM7"; empty when unpublished

    // No device (or not started): NoDevice. Without a card, the device's
    // card maker makes one (1D or QR by the feed's QR share).
    InsertResult InsertCard(std::uint8_t address, CardSide side, std::optional<Card> card = std::nullopt);
    bool SetMachineFault(std::uint8_t address, bool fault);
    bool SetSilent(std::uint8_t address, bool silent);
    std::optional<DeviceView> Device(std::uint8_t address);
    SimRecord Record();

private:
    void Serve();
    void AnswerRequest(const proto::Frame& request, TimePoint firstByteAt, std::size_t discarded);
    bool Transmit(std::span<const std::uint8_t> bytes, TimePoint start, std::chrono::nanoseconds byteTime);
    bool WriteAll(std::span<const std::uint8_t> bytes);
    bool SleepUntil(TimePoint deadline);
    void ReleaseLine();

    // Guards the bus and the published names.
    mutable std::mutex mutex_;
    std::unique_ptr<Bus> bus_;
    std::string slavePath_;
    std::filesystem::path linkPath_;
    std::string portName_;

    // Owned by the controlling thread; the serving thread only reads them
    // between Start and Stop.
    std::unique_ptr<PtyLine> line_;
    PortLink link_;
    LineOptions lineOptions_;
    int wakeFd_ = -1;
    std::thread thread_;

    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::mutex sleepMutex_;
    std::condition_variable sleepWake_;
};

}  // namespace tarkel::sim
