// The summary a run ends with on standard output, whatever else was asked
// for: the figures a technician would otherwise only find in a report file.
#pragma once

#include <string>

#include "run_report.h"

namespace tarkel::runner {

// How many failure reasons a row names before it says "...".
inline constexpr std::size_t kSummaryReasons = 3;

// One line on how the run ended, a table with a row per address and
// operation (every address together first: attempts, successes, rate, the
// main failure reasons with their counts, median and 95th percentile of the
// response times), the outages and their total time, and each minimum rate
// with met or not.
std::string RunSummary(const RunReport& report);

// The main failure reasons of a row, most frequent first: "no_answer 3,
// refused BUSY 2"; "-" without failures.
std::string MainFailures(const CallStatistics& stats);

}  // namespace tarkel::runner
