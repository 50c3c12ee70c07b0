// A simulated bus for one benchmark: a private temporary folder holding the
// port directory, the state folder (where the library writes its trace log)
// and a runtime folder, made known through TARKEL_PORT_DIR, XDG_STATE_HOME and
// XDG_RUNTIME_DIR so that the library, the console and any child process find
// them; and the bus simulator serving the port as COM7. Everything goes with
// the object.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_report.h"
#include "bus_simulator.h"
#include "tarkel_dll.h"

namespace tarkel::bench {

inline constexpr unsigned kBenchComNumber = 7;

struct BusSetup {
    std::vector<std::uint8_t> devices{0};
    int baud = 0;                               // 0: follow the rate the host sets on the line
    bool emulateWireTime = true;                // a pseudo-terminal alone delivers at once
    bool autoFeed = false;                      // a new card whenever the last one has left...
    std::chrono::milliseconds feedDelay{1000};  // ...this long after
};

class BenchBus {
public:
    // Exits through Fail() when the folder or the simulator cannot be had.
    explicit BenchBus(const BusSetup& setup);
    ~BenchBus();
    BenchBus(const BenchBus&) = delete;
    BenchBus& operator=(const BenchBus&) = delete;

    sim::BusSimulator& Simulator() { return simulator_; }
    std::string PortName() const;  // "COM7"

private:
    void Release();  // stops the simulator, removes the folder

    std::filesystem::path folder_;
    sim::BusSimulator simulator_;
    FailCleanup onFail_{[this] { Release(); }};
};

// Seconds that `bytes` take on the wire at `baud`, ten bits a byte.
double WireSeconds(std::size_t bytes, int baud);

// Every bus address, 0 to 15: a full bus.
std::vector<std::uint8_t> AllAddresses();

// Request and OK answer of a status query, whole frames.
std::size_t StatusTransactionBytes();

// The port opened at `baud`; exits through Fail() when it cannot be opened.
TARKEL_HANDLE OpenOrFail(const std::string& port, int baud);

}  // namespace tarkel::bench
