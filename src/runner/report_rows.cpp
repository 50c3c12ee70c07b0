/*
 * Flattens a run report into the rows of the statistics table and gives a row's rate in the
 * console's own wording.
 */
#include "report_rows.h"

#include "rate_text.h"

namespace tarkel::runner {
namespace {

ReportRow MakeRow(std::optional<int> address, Operation operation, CallStats stats, const OperationVerdict* verdict) {
    // The times have to be summarised before stats is moved into the row, which may leave it
    // empty.
    std::optional<TimeSummary> times = Summarise(stats.TimesMicroseconds());
    return ReportRow{address, operation, std::move(stats), times, verdict};
}

}  // namespace

// Two operations and three addresses give 2 + 3 * 2 = 8 rows. The verdicts decide which operations
// appear and in what order. Totals rows point into report.verdicts, so the report must outlive the
// rows.
std::vector<ReportRow> ReportRows(const RunReport& report) {
    std::vector<ReportRow> rows;
    for (const OperationVerdict& verdict : report.verdicts)
        rows.push_back(MakeRow(std::nullopt, verdict.operation, report.statistics->Total(verdict.operation), &verdict));
    for (int address : report.settings.addresses)
        for (const OperationVerdict& verdict : report.verdicts)
            rows.push_back(
                MakeRow(address, verdict.operation, report.statistics->At(address, verdict.operation), nullptr));
    return rows;
}

std::string RowRateText(const CallStats& stats) {
    // The console's counters are signed 32-bit numbers; the text is made from
    // them exactly as the console makes it.
    return cycle::RateText(static_cast<std::int32_t>(stats.Successes()), static_cast<std::int32_t>(stats.Attempts()))
        .toStdString();
}

}  // namespace tarkel::runner
