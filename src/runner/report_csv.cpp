#include "report_csv.h"

#include "bus_facts.h"
#include "report_rows.h"
#include "report_settings.h"
#include "report_text.h"

namespace tarkel::runner {
namespace {

// The statistics table's header; no name needs quoting.
constexpr const char* kStatisticsHeader =
    "address,operation,attempts,successes,failures,rate,rate_text,min_rate,met,"
    "no_answer,device_refused,bad_frame,port_gone,other,refused_by_status,"
    "min_ms,median_ms,p95_ms,max_ms,longest_failure_run,"
    "last_failure,last_failure_address,last_failure_pass,last_failure_at\n";

std::string Count(std::uint64_t value) { return std::to_string(value); }

// "BUSY:3 NO_CARD:1"
std::string RefusalsText(const CallStats& stats) {
    std::string text;
    for (const auto& [status, count] : stats.RefusedByStatus())
        text += (text.empty() ? "" : " ") + bus::RefusalName(status) + ":" + std::to_string(count);
    return text;
}

std::vector<std::string> TimeFields(const ReportRow& row) {
    if (!row.times) return {"", "", "", ""};
    return {Fixed(row.times->minMs, 3), Fixed(row.times->medianMs, 3), Fixed(row.times->p95Ms, 3),
            Fixed(row.times->maxMs, 3)};
}

std::vector<std::string> LastFailureFields(const CallStats& stats) {
    if (!stats.LastFailure()) return {"", "", "", ""};
    const FailureRecord& failure = *stats.LastFailure();
    return {bus::ResultName(failure.result), std::to_string(failure.address), std::to_string(failure.moment.pass),
            failure.moment.time};
}

std::string StatisticsRow(const ReportRow& row) {
    const CallStats& stats = row.stats;
    std::vector<std::string> fields{row.address ? std::to_string(*row.address) : "all",
                                    cycle::OperationName(row.operation),
                                    Count(stats.Attempts()),
                                    Count(stats.Successes()),
                                    Count(stats.Failures()),
                                    Fixed(RatePercent(stats.Successes(), stats.Attempts()), 3),
                                    RowRateText(stats),
                                    row.verdict && row.verdict->hasMinimum ? Fixed(row.verdict->minimum, 3) : "",
                                    row.verdict ? (row.verdict->met ? "yes" : "no") : ""};
    for (FailureReason reason : AllReasons()) fields.push_back(Count(stats.FailuresBy(reason)));
    fields.push_back(RefusalsText(stats));
    for (std::string& field : TimeFields(row)) fields.push_back(std::move(field));
    fields.push_back(Count(stats.LongestFailureRun()));
    for (std::string& field : LastFailureFields(stats)) fields.push_back(std::move(field));
    for (std::string& field : fields) field = CsvField(field);
    return CsvRow(fields);
}

}  // namespace

std::string CsvReport(const RunReport& report) {
    std::string csv = CsvRow({"setting", "value"});
    for (const SettingLine& line : SettingLines(report))
        csv += CsvRow({CsvField(line.name), line.outsideText ? CsvText(line.value) : CsvField(line.value)});
    csv += "\n";
    csv += kStatisticsHeader;
    for (const ReportRow& row : ReportRows(report)) csv += StatisticsRow(row);
    return csv;
}

}  // namespace tarkel::runner
