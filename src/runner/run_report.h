// Everything a report says about a run: its settings, how it went, the
// statistics and whether each operation met its minimum rate; and the
// statistics rows both report formats show. The writers (report_writers.h)
// only give this model a form.
#pragma once

#include <QDateTime>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "port_reconnect.h"
#include "run_options.h"
#include "run_series.h"
#include "statistics.h"

namespace tarkel::runner {

// Why the run ended.
enum class StopCause { Passes, Duration, Signal, PortLost };
const char* StopCauseName(StopCause cause);  // "passes", "duration", "signal", "port_lost"

struct RunSettings {
    const RunOptions* options = nullptr;
    std::vector<int> addresses;           // the addresses tested
    std::map<int, std::string> firmware;  // from the probe, escaped device text (UTF-8)
    std::string startTime;                // ISO 8601, local time with offset
    std::string endTime;
    std::uint64_t passes = 0;  // complete passes
    StopCause stoppedBy = StopCause::Signal;
    OutageLog outages;  // times the port went away, and the calls made meanwhile
    // Empty in the report of a run that ended. While the run goes on, the
    // local time of the checkpoint this report is: how the run ends and its
    // exit code are not known yet.
    std::string checkpointTime;

    bool IsCheckpoint() const { return !checkpointTime.empty(); }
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
    std::vector<OperationVerdict> verdicts;        // query first, then the card operations run
    const callstats::RunSeries* series = nullptr;  // the time series; nullptr: none kept

    int ExitCode() const;  // 0 every minimum met, 1 one fell short, 3 the port did not come back
};

using callstats::RatePercent;  // percent, 0 without attempts

// The status query and every card operation run, each against its minimum.
// An operation without a single attempt meets only a minimum of 0: a run
// that never exercised it proves nothing about it.
std::vector<OperationVerdict> JudgeRates(const RunOptions& options, const RunStatistics& statistics);

// The operations a report shows, in report order: query, then those run.
std::vector<Operation> ReportedOperations(const RunOptions& options);

// One statistics row: every operation over all addresses first (with its
// minimum rate and verdict), then every address tested, operation by
// operation.
struct ReportRow {
    std::optional<int> address;  // empty: all addresses together
    Operation operation;
    CallStatistics stats;
    std::optional<TimeSummary> times;
    const OperationVerdict* verdict = nullptr;  // totals only
};

std::vector<ReportRow> ReportRows(const RunReport& report);

// The console's rate text of a row (" 95.00%", "0%").
std::string RowRateText(const CallStatistics& stats);

// A number with `decimals` digits after the point, always with '.', as the
// CSV report and the summary lines write rates and times: the one rounding
// of every figure the runner shows (half to even on the exact value).
std::string Fixed(double value, int decimals);
// The number Fixed shows, for the JSON report: the same figure in every output.
double Rounded(double value, int decimals);

// Local wall-clock time as the reports write it: ISO 8601 with milliseconds
// and the offset from UTC, e.g. "2025-03-14T14:03:07.215+01:00".
std::string IsoLocalTime(const QDateTime& time);
std::string IsoLocalNow();

}  // namespace tarkel::runner
