// Everything a report says about a run: its settings, how it went, the
// statistics and whether each operation met its minimum rate.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "run_options.h"
#include "run_statistics.h"

namespace tarkel::runner {

// Why the run ended.
enum class StopCause { Passes, Duration, Signal };
const char* StopCauseName(StopCause cause);  // "passes", "duration", "signal"

struct RunSettings {
    const RunOptions* options = nullptr;
    std::vector<int> addresses;           // the addresses tested
    std::map<int, std::string> firmware;  // from the probe, escaped device text (UTF-8)
    std::string startTime;                // ISO 8601, local time with offset
    std::string endTime;
    std::uint64_t passes = 0;  // complete passes
    StopCause stoppedBy = StopCause::Signal;
};

struct OperationVerdict {
    Operation operation;
    bool hasMinimum = false;
    double minimum = 0.0;  // percent
    double rate = 0.0;     // percent; 0 without attempts
    bool met = true;
};

struct RunReport {
    RunSettings settings;
    const RunStatistics* statistics = nullptr;
    std::vector<OperationVerdict> verdicts;  // query first, then the card operations run

    int ExitCode() const;  // 0 every minimum met, 1 one fell short
};

// The success rate in percent; 0 without attempts.
double RatePercent(std::uint64_t successes, std::uint64_t attempts);

// The status query and every card operation run, each against its minimum.
// An operation without a single attempt meets only a minimum of 0: a run
// that never exercised it proves nothing about it.
std::vector<OperationVerdict> JudgeRates(const RunOptions& options, const RunStatistics& statistics);

// The operations a report shows, in report order: query, then those run.
std::vector<Operation> ReportedOperations(const RunOptions& options);

}  // namespace tarkel::runner
