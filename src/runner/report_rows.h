// The statistics rows both report formats show: every operation over all
// addresses first (with its minimum rate and verdict), then every address
// tested, operation by operation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "response_times.h"
#include "run_report.h"

namespace tarkel::runner {

struct ReportRow {
    std::optional<int> address;  // empty: all addresses together
    Operation operation;
    CallStats stats;
    std::optional<TimeSummary> times;
    const OperationVerdict* verdict = nullptr;  // totals only
};

std::vector<ReportRow> ReportRows(const RunReport& report);

// The console's rate text of a row (" 95.00%", "0%").
std::string RowRateText(const CallStats& stats);

}  // namespace tarkel::runner
