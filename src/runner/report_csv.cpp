/*
 * Writes a run, finished or at a checkpoint, as one CSV text. CsvReport puts the rows of
 * SettingsBlock first, then an empty line, the header and one StatisticsRow per report row.
 * SettingsBlock escapes each value as it adds it, while StatisticsRow collects plain texts and
 * escapes them together at its end. CsvRow only joins, so a text that may need quoting has to pass
 * through CsvField or CsvText exactly once before it. The rows carry no column names, so the field
 * order in StatisticsRow must follow kStatisticsHeader.
 */
#include <chrono>
#include <vector>

#include "bus_facts.h"
#include "report_writers.h"

namespace tarkel::runner {
namespace {

// The statistics table's header; no name needs quoting.
constexpr const char* kStatisticsHeader =
    "address,operation,attempts,successes,failures,rate,rate_text,min_rate,met,"
    "no_answer,device_refused,bad_frame,port_gone,other,refused_by_status,"
    "min_ms,median_ms,p95_ms,max_ms,longest_failure_run,"
    "last_failure,last_failure_address,last_failure_pass,last_failure_at\n";

// A space at either end counts as well, because some CSV readers trim fields that are not quoted.
// A rate text such as " 95.00%" is therefore written inside quotes.
bool NeedsQuotes(std::string_view text) {
    if (text.find_first_of(",\"\r\n") != std::string_view::npos) return true;
    return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

// Fields joined by commas, ended by "\n". The fields are already CsvField'ed.
std::string CsvRow(const std::vector<std::string>& fields) {
    std::string row;
    // The comma goes before each field but the first, so an empty field keeps its place: a, an
    // empty text and b give a,,b.
    for (std::size_t i = 0; i < fields.size(); ++i) row += (i == 0 ? "" : ",") + fields[i];
    return row + "\n";
}

std::string Count(std::uint64_t value) { return std::to_string(value); }

// "0 3 12"
std::string AddressesText(const std::vector<int>& addresses) {
    std::string text;
    // The space is added only once text holds something, so there is none at either end and an
    // empty list gives an empty value.
    for (int address : addresses) text += (text.empty() ? "" : " ") + std::to_string(address);
    return text;
}

// "scan front eject"
std::string OperationsText(const std::vector<Operation>& operations) {
    std::string text;
    for (Operation operation : operations)
        text += (text.empty() ? "" : " ") + std::string(cycle::OperationName(operation));
    return text;
}

// Seconds with three decimals: "90.000".
std::string SecondsText(std::chrono::milliseconds time) { return Fixed(static_cast<double>(time.count()) / 1000.0, 3); }

// The run's settings and outcome as name,value rows; a firmware version came
// from a device and is outside text.
std::string SettingsBlock(const RunReport& report) {
    const RunSettings& settings = report.settings;
    // options is followed without a check, so the settings must point at options that live for the
    // whole call.
    const RunOptions& options = *settings.options;
    std::string csv = CsvRow({"setting", "value"});
    auto line = [&csv](const std::string& name, const std::string& value) {
        csv += CsvRow({CsvField(name), CsvField(value)});
    };
    line("tool", "tarkel_cycle");
    line("port", options.port);
    line("baud", std::to_string(options.baud));
    line("addresses", AddressesText(settings.addresses));
    line("probe", options.Probes() ? "yes" : "no");
    // Built with CsvRow directly: line would put the result of CsvText through CsvField again and
    // double the quotes it had added.
    for (const auto& [address, version] : settings.firmware)
        csv += CsvRow({CsvField("firmware_" + std::to_string(address)), CsvText(version)});
    line("operations", OperationsText(options.operations));
    line("language", options.english ? "en" : "zh");
    // An unset limit keeps its row with an empty value, which a reader can tell from a limit of 0.
    line("passes_limit", options.passes ? std::to_string(*options.passes) : "");
    line("duration_limit_s", options.duration ? SecondsText(*options.duration) : "");
    line("reconnect_timeout_s", SecondsText(options.reconnectTimeout));
    // A checkpoint's run has not ended: no end, cause or exit code yet.
    const bool checkpoint = settings.IsCheckpoint();
    line("start", settings.startTime);
    line("end", checkpoint ? "" : settings.endTime);
    line("final", checkpoint ? "no" : "yes");
    line("checkpoint", settings.checkpointTime);
    line("checkpoint_interval_s", SecondsText(options.checkpointInterval));
    line("passes", std::to_string(settings.passes));
    line("stopped_by", checkpoint ? "" : StopCauseName(settings.stoppedBy));
    const OutageLog& outages = settings.outages;
    line("outages", std::to_string(outages.outages.size()));
    line("outage_seconds", Fixed(outages.TotalSeconds(), 3));
    line("calls_during_outage", std::to_string(outages.callsDuringOutage));
    // Three rows for each outage, numbered from 1: the first gives outage_1_start, outage_1_end
    // and outage_1_seconds. A run without outages has none of these rows.
    for (std::size_t n = 0; n < outages.outages.size(); ++n) {
        const std::string name = "outage_" + std::to_string(n + 1);
        line(name + "_start", outages.outages[n].start);
        line(name + "_end", outages.outages[n].end);
        line(name + "_seconds", Fixed(outages.outages[n].seconds, 3));
    }
    line("exit_code", checkpoint ? "" : std::to_string(report.ExitCode()));
    return csv;
}

// "BUSY:3 NO_CARD:1"
std::string RefusalsText(const CallStatistics& stats) {
    std::string text;
    for (const auto& [status, count] : stats.RefusedByStatus())
        text += (text.empty() ? "" : " ") + bus::RefusalName(status) + ":" + std::to_string(count);
    return text;
}

// A row without times still gives four fields, all empty; with fewer, the columns after them would
// shift to the left.
std::vector<std::string> TimeFields(const ReportRow& row) {
    if (!row.times) return {"", "", "", ""};
    return {Fixed(row.times->minMs, 3), Fixed(row.times->medianMs, 3), Fixed(row.times->p95Ms, 3),
            Fixed(row.times->maxMs, 3)};
}

// The four last_failure columns are filled together or empty together, so the row keeps its length
// when nothing has failed.
std::vector<std::string> LastFailureFields(const CallStatistics& stats) {
    if (!stats.LastFailure()) return {"", "", "", ""};
    const FailureRecord& failure = *stats.LastFailure();
    return {bus::ResultName(failure.result), std::to_string(failure.address), std::to_string(failure.moment.pass),
            failure.moment.time};
}

// Nine fields come first, then the reasons, the refusals, four times, the failure run and four
// fields of the last failure. Of the header's 24 columns that leaves five for AllReasons(), which
// has to give them in the order no_answer to other. A row without a verdict has min_rate and met
// empty; a verdict without a minimum leaves min_rate empty but still fills met.
std::string StatisticsRow(const ReportRow& row) {
    const CallStatistics& stats = row.stats;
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
    // Escaping comes last and covers the whole row, so the helpers above must return plain text.
    for (std::string& field : fields) field = CsvField(field);
    return CsvRow(fields);
}

}  // namespace

// A quote inside the text is doubled and the whole is wrapped in quotes: a"b becomes "a""b".
std::string CsvField(std::string_view text) {
    if (!NeedsQuotes(text)) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// A spreadsheet may take a text that starts with one of these characters for a formula; the
// apostrophe in front keeps it text. =1+2 becomes '=1+2, and a program reading the file gets the
// apostrophe as part of the value.
std::string CsvText(std::string_view text) {
    if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos)
        return CsvField("'" + std::string(text));
    return CsvField(text);
}

std::string CsvReport(const RunReport& report) {
    std::string csv = SettingsBlock(report);
    // The two tables have different columns; this empty line tells a reader where the second one
    // starts.
    csv += "\n";
    csv += kStatisticsHeader;
    for (const ReportRow& row : ReportRows(report)) csv += StatisticsRow(row);
    return csv;
}

}  // namespace tarkel::runner
