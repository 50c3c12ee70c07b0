// The run's figures for Prometheus: a collector the runner host feeds with
// every device call and pass, and its text in the Prometheus text exposition
// format (version 0.0.4), served by the metrics server and written to the
// metrics file. The collector has its own lock: the engine's thread writes,
// the server's thread reads; the statistics are not touched.
//
// Names follow Prometheus' conventions: the prefix tarkel_cycle_, counters end
// in _total, times are in seconds. Every series carries the labels bench and
// port; per-call series also address and operation.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bus_facts.h"
#include "cycle_operations.h"
#include "statistics.h"

namespace tarkel::runner {

// How often --metrics-file is rewritten while the run lasts.
inline constexpr std::chrono::milliseconds kMetricsFileInterval{10000};

// Upper bounds of the response-time histogram in seconds: a serial bus
// answers in a few ms, a no-answer costs the library's timeout (about 50 ms at
// 9600 baud, more at slow rates), and nothing should take seconds.
inline constexpr std::array<double, 11> kResponseTimeBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                             0.1,   0.25,   0.5,   1.0,  2.0};

// The outages of the port during the run: how many began and how long they
// lasted in total. Filled by whatever part of the run notices a port going
// away and coming back; zero while none does.
struct OutageFigures {
    std::uint64_t outages = 0;
    double seconds = 0;
};

// A label value as the text format wants it: backslash, double quote and
// line feed escaped.
std::string EscapeLabelValue(std::string_view value);

class MetricsCollector {
public:
    MetricsCollector(std::string bench, std::string port);

    // Makes the series of these addresses and operations exist from the start
    // (at 0), so that rate() sees their first calls.
    void Declare(const std::vector<int>& addresses, const std::vector<Operation>& operations);
    void SetMinRate(Operation operation, double percent);
    void SetFirmware(int address, const std::string& text);
    void SetStartTime(std::chrono::system_clock::time_point start);
    void SetRunning(bool running);
    void SetOutages(const OutageFigures& figures);

    void RecordCall(Operation operation, int address, int result, std::chrono::microseconds elapsed);
    void RecordPass();

    // The whole exposition, ending in a line feed.
    std::string Text() const;

private:
    struct Series {
        std::uint64_t attempts = 0;
        std::uint64_t successes = 0;
        std::array<std::uint64_t, kFailureReasonCount> failures{};
        std::array<std::uint64_t, kResponseTimeBuckets.size()> buckets{};  // not cumulative
        double secondsSum = 0;
    };
    using Key = std::pair<int, int>;  // address, operation index

    const std::string bench_;
    const std::string port_;
    mutable std::mutex mutex_;
    std::map<Key, Series> series_;
    std::map<int, double> minRates_;  // by operation index, percent
    std::map<int, std::string> firmware_;
    double startSeconds_ = 0;
    bool running_ = false;
    std::uint64_t passes_ = 0;
    OutageFigures outages_;
};

}  // namespace tarkel::runner
