#include "report_json.h"

#include <map>

#include "bus_facts.h"
#include "report_rows.h"
#include "report_settings.h"
#include "report_text.h"

namespace tarkel::runner {
namespace {

std::string Count(std::uint64_t value) { return std::to_string(value); }
std::string Bool(bool value) { return value ? "true" : "false"; }
std::string Null() { return "null"; }

std::string Settings(const RunReport& report) {
    const RunSettings& settings = report.settings;
    const RunOptions& options = *settings.options;
    std::vector<std::string> addresses, operations;
    for (int address : settings.addresses) addresses.push_back(std::to_string(address));
    for (Operation operation : options.operations) operations.push_back(JsonString(cycle::OperationName(operation)));
    JsonMembers firmware, minRates;
    for (const auto& [address, version] : settings.firmware)
        firmware.push_back({std::to_string(address), JsonString(version)});
    for (const OperationVerdict& verdict : report.verdicts)
        if (verdict.hasMinimum) minRates.push_back({cycle::OperationName(verdict.operation), Fixed(verdict.minimum, 3)});
    return JsonObject(
        {
            {"port", JsonString(options.port)},
            {"baud", std::to_string(options.baud)},
            {"addresses", JsonArray(addresses)},
            {"probe", Bool(options.Probes())},
            {"firmware", JsonObject(firmware)},
            {"operations", JsonArray(operations)},
            {"language", JsonString(options.english ? "en" : "zh")},
            {"passes_limit", options.passes ? Count(*options.passes) : Null()},
            {"duration_limit_s", options.duration ? SecondsText(*options.duration) : Null()},
            {"min_rates", JsonObject(minRates)},
        },
        2);
}

std::string Run(const RunReport& report) {
    const RunSettings& settings = report.settings;
    return JsonObject(
        {
            {"start", JsonString(settings.startTime)},
            {"end", JsonString(settings.endTime)},
            {"passes", Count(settings.passes)},
            {"stopped_by", JsonString(StopCauseName(settings.stoppedBy))},
            {"exit_code", std::to_string(report.ExitCode())},
        },
        2);
}

std::string Times(const ReportRow& row) {
    if (!row.times) return Null();
    return JsonObject({{"min", Fixed(row.times->minMs, 3)},
                       {"median", Fixed(row.times->medianMs, 3)},
                       {"p95", Fixed(row.times->p95Ms, 3)},
                       {"max", Fixed(row.times->maxMs, 3)}});
}

std::string LastFailure(const CallStats& stats) {
    if (!stats.LastFailure()) return Null();
    const FailureRecord& failure = *stats.LastFailure();
    return JsonObject({{"result", JsonString(bus::ResultName(failure.result))},
                       {"code", std::to_string(failure.result)},
                       {"address", std::to_string(failure.address)},
                       {"pass", Count(failure.moment.pass)},
                       {"at", JsonString(failure.moment.time)}});
}

std::string Row(const ReportRow& row) {
    const CallStats& stats = row.stats;
    JsonMembers reasons, refusals;
    for (FailureReason reason : AllReasons()) reasons.push_back({ReasonName(reason), Count(stats.FailuresBy(reason))});
    for (const auto& [status, count] : stats.RefusedByStatus()) refusals.push_back({bus::RefusalName(status), Count(count)});
    JsonMembers members{
        {"operation", JsonString(cycle::OperationName(row.operation))},
        {"attempts", Count(stats.Attempts())},
        {"successes", Count(stats.Successes())},
        {"failures", Count(stats.Failures())},
        {"rate", stats.Attempts() > 0 ? Fixed(RatePercent(stats.Successes(), stats.Attempts()), 3) : Null()},
        {"rate_text", JsonString(RowRateText(stats))},
        {"failures_by_reason", JsonObject(reasons)},
        {"refused_by_status", JsonObject(refusals)},
        {"times_ms", Times(row)},
        {"longest_failure_run", Count(stats.LongestFailureRun())},
        {"last_failure", LastFailure(stats)},
    };
    if (row.verdict) {
        members.push_back({"min_rate", row.verdict->hasMinimum ? Fixed(row.verdict->minimum, 3) : Null()});
        members.push_back({"met", Bool(row.verdict->met)});
    }
    return JsonObject(members);
}

}  // namespace

std::string JsonReport(const RunReport& report) {
    std::vector<std::string> totals;
    std::map<int, std::vector<std::string>> byAddress;
    for (const ReportRow& row : ReportRows(report)) {
        if (row.address) {
            byAddress[*row.address].push_back(Row(row));
        } else {
            totals.push_back(Row(row));
        }
    }
    std::vector<std::string> addresses;
    for (int address : report.settings.addresses)
        addresses.push_back(
            JsonObject({{"address", std::to_string(address)}, {"operations", JsonArray(byAddress[address], 6)}}, 4));
    return JsonObject({{"tool", JsonString("tarkel_cycle")},
                       {"settings", Settings(report)},
                       {"run", Run(report)},
                       {"totals", JsonArray(totals, 2)},
                       {"addresses", JsonArray(addresses, 2)}},
                      0) +
           "\n";
}

}  // namespace tarkel::runner
