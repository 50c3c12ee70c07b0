/*
 * Turns a run report into one indented JSON document with Qt's JSON classes. JsonReport takes the
 * flat list from ReportRows, puts rows without an address into totals and groups the others by
 * address, then adds the settings, the state of the run and the time series. Small helpers give
 * texts, counts and decimals one common form. Where a value does not exist, the member is mostly
 * kept and set to null. QJsonObject sorts its members by name, so the order in which they are
 * listed here does not decide their order in the output.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <map>

#include "bus_facts.h"
#include "report_format.h"
#include "report_writers.h"

namespace tarkel::runner {
namespace {

// Both overloads read the bytes as UTF-8; the second takes C strings without making a std::string
// first.
QString Text(const std::string& text) { return QString::fromStdString(text); }
QString Text(const char* text) { return QString::fromUtf8(text); }

// Counts are unsigned; a JSON number holds them exactly up to 2^53.
QJsonValue Count(std::uint64_t value) { return static_cast<qint64>(value); }

// Rates and times with the three decimals the CSV report and the summary
// show, rounded once by the same rule (Fixed): the JSON number is that text.
QJsonValue Rounded(double value) { return runner::Rounded(value, 3); }

QJsonObject Settings(const RunReport& report) {
    const RunSettings& settings = report.settings;
    // The pointer is not checked, here or in Run, so a report needs its options in place before it
    // is written.
    const RunOptions& options = *settings.options;
    QJsonArray addresses, operations;
    for (int address : settings.addresses) addresses.append(address);
    for (Operation operation : options.operations) operations.append(Text(cycle::OperationName(operation)));
    // JSON member names are strings, so firmware is keyed by the address as text and sorted as
    // text: "10" comes before "2".
    QJsonObject firmware, minRates;
    for (const auto& [address, version] : settings.firmware) firmware.insert(QString::number(address), Text(version));
    // An operation without a minimum is left out of min_rates rather than given as null.
    for (const OperationVerdict& verdict : report.verdicts)
        if (verdict.hasMinimum)
            minRates.insert(Text(cycle::OperationName(verdict.operation)), Rounded(verdict.minimum));
    // A limit that is not set is null, which differs from a limit of 0. Milliseconds are divided
    // as doubles, so 1500 ms gives 1.5.
    return {
        {"port", Text(options.port)},
        {"baud", options.baud},
        {"addresses", addresses},
        {"probe", options.Probes()},
        {"firmware", firmware},
        {"operations", operations},
        {"language", options.english ? "en" : "zh"},
        {"passes_limit", options.passes ? Count(*options.passes) : QJsonValue()},
        {"duration_limit_s",
         options.duration ? Rounded(static_cast<double>(options.duration->count()) / 1000.0) : QJsonValue()},
        {"min_rates", minRates},
        {"reconnect_timeout_s", Rounded(static_cast<double>(options.reconnectTimeout.count()) / 1000.0)},
    };
}

QJsonObject Run(const RunReport& report) {
    const RunSettings& settings = report.settings;
    // This flag switches several members together. At a checkpoint final is false, checkpoint
    // holds its time, and end, stopped_by and exit_code are null; in the final report checkpoint
    // is null and the other three are filled.
    const bool checkpoint = settings.IsCheckpoint();
    QJsonArray outages;
    for (const Outage& outage : settings.outages.outages)
        outages.append(QJsonObject{
            {"start", Text(outage.start)}, {"end", Text(outage.end)}, {"seconds", Rounded(outage.seconds)}});
    return {
        {"outages", outages},
        {"outage_count", Count(settings.outages.outages.size())},
        {"outage_seconds", Rounded(settings.outages.TotalSeconds())},
        {"calls_during_outage", Count(settings.outages.callsDuringOutage)},
        {"start", Text(settings.startTime)},
        {"passes", Count(settings.passes)},
        // A checkpoint's run has not ended: no end, cause or exit code yet.
        {"final", !checkpoint},
        {"checkpoint", checkpoint ? Text(settings.checkpointTime) : QJsonValue()},
        {"checkpoint_interval_s", Rounded(static_cast<double>(settings.options->checkpointInterval.count()) / 1000.0)},
        {"end", checkpoint ? QJsonValue() : Text(settings.endTime)},
        {"stopped_by", checkpoint ? QJsonValue() : Text(StopCauseName(settings.stoppedBy))},
        {"exit_code", checkpoint ? QJsonValue() : report.ExitCode()},
    };
}

// Without a summary the whole member is null, not an object of zeros that would look like measured
// times.
QJsonValue Times(const std::optional<TimeSummary>& times) {
    if (!times) return QJsonValue::Null;
    return QJsonObject{{"min", Rounded(times->minMs)},
                       {"median", Rounded(times->medianMs)},
                       {"p95", Rounded(times->p95Ms)},
                       {"max", Rounded(times->maxMs)}};
}

// A reason with a count of 0 is written too, so a reader finds the same members in each row and
// each minute.
QJsonObject Reasons(const CallCounts& counts) {
    QJsonObject reasons;
    for (FailureReason reason : AllReasons())
        reasons.insert(Text(ReasonName(reason)), Count(counts.FailuresBy(reason)));
    return reasons;
}

// The bins the console's Statistics window draws for these times.
QJsonValue Histogram(const std::vector<std::int64_t>& microseconds) {
    const std::optional<callstats::TimeHistogram> histogram = callstats::MakeHistogram(microseconds);
    if (!histogram) return QJsonValue::Null;
    // The counts are written in order with nothing skipped, since a count's place in the array is
    // what tells its bin.
    QJsonArray counts;
    for (std::uint64_t count : histogram->counts) counts.append(Count(count));
    return QJsonObject{
        {"first_ms", Rounded(histogram->FirstMs())}, {"bin_ms", Rounded(histogram->BinMs())}, {"counts", counts}};
}

// code keeps the number that the name in result was made from, so a reader need not go by the
// name.
QJsonValue LastFailure(const CallStatistics& stats) {
    if (!stats.LastFailure()) return QJsonValue::Null;
    const FailureRecord& failure = *stats.LastFailure();
    return QJsonObject{{"result", Text(bus::ResultName(failure.result))},
                       {"code", failure.result},
                       {"address", failure.address},
                       {"pass", Count(failure.moment.pass)},
                       {"at", Text(failure.moment.time)}};
}

// Serves totals and address rows alike; the members added after the first group depend on which of
// the two it is.
QJsonObject Row(const ReportRow& row) {
    const CallStatistics& stats = row.stats;
    QJsonObject refusals;
    for (const auto& [status, count] : stats.RefusedByStatus())
        refusals.insert(Text(bus::RefusalName(status)), Count(count));
    // With no attempts there is nothing to divide by, so rate is null, while rate_text is given in
    // either case.
    QJsonObject members{
        {"operation", Text(cycle::OperationName(row.operation))},
        {"attempts", Count(stats.Attempts())},
        {"successes", Count(stats.Successes())},
        {"failures", Count(stats.Failures())},
        {"rate", stats.Attempts() > 0 ? Rounded(RatePercent(stats.Successes(), stats.Attempts())) : QJsonValue()},
        {"rate_text", Text(RowRateText(stats))},
        {"failures_by_reason", Reasons(stats.Counts())},
        {"refused_by_status", refusals},
        {"times_ms", Times(row.times)},
        {"longest_failure_run", Count(stats.LongestFailureRun())},
        {"last_failure", LastFailure(stats)},
    };
    // Address rows carry no verdict, so min_rate and met are missing there, not null. In a totals
    // row a null min_rate means that the operation has no minimum; met is written all the same.
    if (row.verdict) {
        members.insert("min_rate", row.verdict->hasMinimum ? Rounded(row.verdict->minimum) : QJsonValue());
        members.insert("met", row.verdict->met);
    }
    // Only totals rows get a histogram. An address row lacks the member altogether, while in a
    // totals row it can be null.
    if (!row.address) members.insert("times_histogram", Histogram(stats.TimesMicroseconds()));
    return members;
}

// One operation at one address within one minute.
QJsonObject SeriesCall(const callstats::CellKey& key, const callstats::SeriesCell& cell) {
    // Unlike Row this gives no rate; a reader works it out from attempts and successes.
    const CallCounts& counts = cell.counts;
    return {
        {"operation", Text(cycle::OperationName(key.operation))},
        {"address", key.address},
        {"attempts", Count(counts.attempts)},
        {"successes", Count(counts.successes)},
        {"failures", Count(counts.Failures())},
        {"failures_by_reason", Reasons(counts)},
        {"times_ms", Times(cell.times)},
    };
}

// One entry per bucket of the series. A bucket can stand for several passes, which is why
// TimeSeries writes pass_group next to this list.
QJsonValue Passes(const callstats::RunSeries& series, const std::vector<Operation>& operations) {
    QJsonArray passes;
    for (std::size_t i = 0; i < series.Passes().size(); ++i) {
        const callstats::PassBucket& pass = series.Passes()[i];
        QJsonArray counts;
        for (Operation operation : operations) {
            // The bucket's counts are found by IndexOf and not by the place in operations: the
            // list may hold just some operations, in an order of its own.
            const CallCounts& count = pass.operations[cycle::IndexOf(operation)];
            counts.append(QJsonObject{{"operation", Text(cycle::OperationName(operation))},
                                      {"attempts", Count(count.attempts)},
                                      {"successes", Count(count.successes)}});
        }
        // end_s is null as long as the bucket has no end time; its counts are written regardless.
        passes.append(QJsonObject{{"pass", Count(series.PassPoint(i))},
                                  {"end_s", pass.endSeconds ? Rounded(*pass.endSeconds) : QJsonValue()},
                                  {"operations", counts}});
    }
    return passes;
}

QJsonValue TimeSeries(const RunReport& report) {
    // A report may come without a series. The member time_series is then null but still present.
    if (report.series == nullptr) return QJsonValue::Null;
    const callstats::RunSeries& series = *report.series;
    QJsonArray minutes;
    // The minute number is the index, counted from 0. A minute without calls is written with an
    // empty calls array, so the numbers run without gaps.
    for (std::size_t i = 0; i < series.Minutes().size(); ++i) {
        QJsonArray calls;
        for (const auto& [key, cell] : series.Minutes()[i].cells) calls.append(SeriesCall(key, cell));
        minutes.append(QJsonObject{{"minute", Count(i)}, {"calls", calls}});
    }
    return QJsonObject{
        {"minute_s", static_cast<qint64>(callstats::kSeriesMinute.count())},
        {"minutes", minutes},
        {"pass_group", Count(series.PassesPerBucket())},
        {"passes", Passes(series, ReportedOperations(*report.settings.options))},
    };
}

}  // namespace

std::string JsonReport(const RunReport& report) {
    QJsonArray totals;
    // Collects the address rows until the loop below can write each address as one object with all
    // its operations.
    std::map<int, QJsonArray> byAddress;
    for (const ReportRow& row : ReportRows(report)) {
        if (row.address) {
            byAddress[*row.address].append(Row(row));
        } else {
            totals.append(Row(row));
        }
    }
    QJsonArray addresses;
    // Goes through the settings and not the map, so the addresses keep the order of the settings;
    // the map would sort them by number. An address without rows gets an empty array from
    // operator[]. The settings should name an address once, because a repeated one would show the
    // rows of both mentions in each of its entries.
    for (int address : report.settings.addresses)
        addresses.append(QJsonObject{{"address", address}, {"operations", byAddress[address]}});
    const QJsonObject document{{"tool", callstats::kReportTool},
                               {"version", callstats::kReportVersion},
                               {"settings", Settings(report)},
                               {"run", Run(report)},
                               {"totals", totals},
                               {"addresses", addresses},
                               {"time_series", TimeSeries(report)}};
    return QJsonDocument(document).toJson(QJsonDocument::Indented).toStdString();
}

}  // namespace tarkel::runner
