/*
 * Gives a benchmark its simulated bus and opens ports on it. The BenchBus constructor makes the
 * folder, points the environment variables into it and then starts the simulator. Release() takes
 * both down again, whether the destructor or Fail() calls it. The free functions supply the wire
 * times and frame sizes that measured figures are set against.
 */
#include "bench_bus.h"

#include <stdlib.h>

#include <exception>
#include <system_error>

#include "bench_report.h"
#include "bus_facts.h"
#include "protocol/commands.h"
#include "protocol/frame.h"

namespace tarkel::bench {
namespace {

std::filesystem::path MakePrivateFolder() {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string, which
    // then holds the path of the new folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarkel-bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a temporary folder");
    return pattern;
}

sim::SimOptions OptionsFor(const BusSetup& setup, const std::filesystem::path& portDir) {
    sim::SimOptions options;
    options.bus.devices = setup.devices;
    options.bus.feed.automatic = setup.autoFeed;
    options.bus.feed.delay = setup.feedDelay;
    options.line.comNumber = kBenchComNumber;
    options.line.portDir = portDir;
    options.line.baud = setup.baud;
    options.line.emulateWireTime = setup.emulateWireTime;
    return options;
}

}  // namespace

BenchBus::BenchBus(const BusSetup& setup) : folder_(MakePrivateFolder()) {
    const std::filesystem::path ports = folder_ / "ports";
    ::setenv("TARKEL_PORT_DIR", ports.c_str(), 1);
    ::setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
    // As in a desktop session, where Qt finds its runtime folder.
    const std::filesystem::path runtime = folder_ / "runtime";
    // Errors are dropped here, so a missing runtime folder does not stop the benchmark. The folder
    // is open to its owner alone, as the XDG rules ask.
    std::error_code ignored;
    std::filesystem::create_directory(runtime, ignored);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ignored);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    try {
        simulator_.Start(OptionsFor(setup, ports));
    } catch (const std::exception& error) {
        // The destructor does not run for an object whose constructor has not finished, but
        // onFail_ is a member and already registered by now.
        Fail(std::string("bus simulator: ") + error.what());  // onFail_ removes the folder
    }
}

BenchBus::~BenchBus() { Release(); }

void BenchBus::Release() {
    // The simulator stops before the folder holding its port directory goes.
    simulator_.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string BenchBus::PortName() const { return "COM" + std::to_string(kBenchComNumber); }

// 960 bytes at 9600 baud give 1.0 second. The rate must be a real one: the 0 that BusSetup allows
// would divide by zero here.
double WireSeconds(std::size_t bytes, int baud) { return static_cast<double>(bytes) * 10.0 / baud; }

std::vector<std::uint8_t> AllAddresses() {
    std::vector<std::uint8_t> addresses;
    for (int address = 0; address < bus::kAddressCount; ++address)
        addresses.push_back(static_cast<std::uint8_t>(address));
    return addresses;
}

std::size_t StatusTransactionBytes() {
    const proto::CommandInfo& info = *proto::FindCommand(proto::ToByte(proto::Command::QueryState));
    // The answer is counted at its largest OK payload plus one byte.
    return proto::FrameSize(info.requestLength) + proto::FrameSize(1 + info.maxOkPayload);
}

TARKEL_HANDLE OpenOrFail(const std::string& port, int baud) {
    TARKEL_HANDLE handle = Tarkel_CommOpenWithBaud(port.c_str(), baud);
    if (handle == nullptr) Fail("cannot open " + port + " at " + std::to_string(baud));
    return handle;
}

}  // namespace tarkel::bench
