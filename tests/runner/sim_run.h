// A simulated bus for the runner tests: the in-process simulator published as
// COMn in a temporary port directory (TARKEL_PORT_DIR points there while it
// lives), feeding cards from the rear, and the check that a report's counts
// are the simulator's own record.
#pragma once

#include <QJsonObject>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "bus_simulator.h"

namespace tarkel::runner::testing {

// Devices that get a new card 50 ms after the last one left, with `seed`.
sim::SimOptions FeedingBus(std::vector<std::uint8_t> devices, std::uint64_t seed);

class SimulatedBus {
public:
    explicit SimulatedBus(sim::SimOptions options, unsigned comNumber = 21);
    ~SimulatedBus();
    SimulatedBus(const SimulatedBus&) = delete;
    SimulatedBus& operator=(const SimulatedBus&) = delete;

    std::string Port() const { return "COM" + std::to_string(comNumber_); }
    // A folder for the run's files, removed with the bus.
    std::string File(const std::string& name) const;
    std::string PortDir() const;
    sim::BusSimulator& Simulator() { return simulator_; }
    sim::SimRecord Record() { return simulator_.Record(); }

private:
    QTemporaryDir dir_;
    unsigned comNumber_;
    std::optional<std::string> previousPortDir_;
    sim::BusSimulator simulator_;
};

// The bus command behind a report's operation name.
std::uint8_t CommandOf(const std::string& operation);

// Every count of every row of a JSON report (attempts, successes, failures by
// reason, refusals by status) against the simulator's record of the same
// address and command, the totals against the record summed over the tested
// addresses, and no cycle-test request at any address or command the report
// does not show.
void ExpectReportMatchesRecord(const QJsonObject& report, const sim::SimRecord& record);

// How many requests of the cycle test the simulator saw, at every address.
std::uint64_t CycleRequestsSeen(const sim::SimRecord& record);

}  // namespace tarkel::runner::testing
