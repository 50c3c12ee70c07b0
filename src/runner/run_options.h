// The command line of tarkel_cycle, read with Qt's QCommandLineParser; the
// values are checked by the rules every program shares (value_parsing.h) and
// by the runner's own (option_values.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bus_facts.h"
#include "capture_file.h"
#include "cycle_operations.h"

namespace tarkel::runner {

using cycle::Operation;

// How often the progress line is updated unless --progress-interval says.
inline constexpr std::chrono::milliseconds kTerminalProgressInterval{250};
inline constexpr std::chrono::milliseconds kPlainProgressInterval{10000};

enum class ReportFormat { Csv, Json, Html };

struct ReportTarget {
    std::string path;
    ReportFormat format;
};

struct RunOptions {
    std::string port;  // "COM7" or "/dev/ttyUSB0"
    int baud = bus::kDefaultBaud;
    std::vector<int> addresses;  // as given; empty: every address that answers the probe
    bool probe = false;          // reset every address first, as Connect does
    std::vector<Operation> operations{Operation::Scan, Operation::Front, Operation::Eject};  // the console's defaults
    std::optional<std::uint64_t> passes;                // stop after this many passes
    std::optional<std::chrono::milliseconds> duration;  // stop after the pass that ends past this time
    bool english = true;
    std::string logFile;  // empty: no log
    std::vector<ReportTarget> reports;
    std::optional<std::string> capture;                   // pcapng capture of every frame on the line
    capture::CaptureRing captureRing;                     // fileBytes 0: one capture file
    std::optional<double> minRateForAll;                  // for every card operation run without a rate of its own
    std::map<Operation, double> minRates;                 // by operation (the status query too)
    std::chrono::milliseconds reconnectTimeout{60000};    // how long a port that went away may take to come back
    std::chrono::milliseconds checkpointInterval{60000};  // between the reports written while the run goes on
    std::optional<std::chrono::milliseconds> progressInterval;  // empty: the default for the kind of output
    bool quiet = false;
    bool help = false;
    std::string bench;        // the bench label of the metrics; empty: the host name
    std::string metricsHost;  // --metrics-listen: the address to serve /metrics on; empty: no server
    std::uint16_t metricsPort = 0;
    std::string metricsFile;                     // --metrics-file: empty, no file
    std::chrono::milliseconds metricsLinger{0};  // how long /metrics is still served after the run

    bool Metrics() const { return !metricsHost.empty() || !metricsFile.empty(); }

    // The probe runs when asked for or when no addresses are given.
    bool Probes() const { return probe || addresses.empty(); }
    // The minimum success rate in percent an operation must reach (0 when none was set).
    double MinRate(Operation operation) const;
    bool HasMinRate(Operation operation) const;
};

struct ParsedOptions {
    RunOptions options;
    std::string error;  // one line; empty when the command line is good
};

// `args` without the program name. Never exits and prints nothing.
ParsedOptions ParseRunOptions(std::span<const std::string> args);

std::string HelpText();

}  // namespace tarkel::runner
