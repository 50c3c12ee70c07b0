#include "run_report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>

#include "rate_text.h"

namespace tarkel::runner {
namespace {

ReportRow MakeRow(std::optional<int> address, Operation operation, CallStatistics stats,
                  const OperationVerdict* verdict) {
    std::optional<TimeSummary> times = Summarise(stats.TimesMicroseconds());
    return ReportRow{address, operation, std::move(stats), times, verdict};
}

}  // namespace

const char* StopCauseName(StopCause cause) {
    switch (cause) {
        case StopCause::Passes: return "passes";
        case StopCause::Duration: return "duration";
        case StopCause::Signal: return "signal";
        case StopCause::PortLost: return "port_lost";
    }
    return "signal";
}

std::vector<Operation> ReportedOperations(const RunOptions& options) {
    std::vector<Operation> operations{Operation::Query};
    operations.insert(operations.end(), options.operations.begin(), options.operations.end());
    return operations;
}

std::vector<OperationVerdict> JudgeRates(const RunOptions& options, const RunStatistics& statistics) {
    std::vector<OperationVerdict> verdicts;
    for (Operation operation : ReportedOperations(options)) {
        // The tally alone: a total would copy every response time of the run.
        const RunStatistics::Tally total = statistics.TallyOf(operation);
        OperationVerdict verdict{operation, options.HasMinRate(operation), options.MinRate(operation),
                                 RatePercent(total.successes, total.attempts), true};
        verdict.met = total.attempts > 0 ? verdict.rate >= verdict.minimum : verdict.minimum <= 0.0;
        verdicts.push_back(verdict);
    }
    return verdicts;
}

int RunReport::ExitCode() const {
    if (settings.outages.portLost) return 3;
    const bool allMet = std::all_of(verdicts.begin(), verdicts.end(), [](const OperationVerdict& v) { return v.met; });
    return allMet ? 0 : 1;
}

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

std::string RowRateText(const CallStatistics& stats) {
    // The console's counters are signed 32-bit numbers; the text is made from
    // them exactly as the console makes it.
    return cycle::RateText(static_cast<std::int32_t>(stats.Successes()), static_cast<std::int32_t>(stats.Attempts()))
        .toStdString();
}

// std::to_chars: the exact binary value rounded half to even at the last
// digit, as printf does, but with '.' whatever the locale (Qt sets the user's
// at start, and some write a decimal comma).
std::string Fixed(double value, int decimals) {
    char text[400];  // the longest double in fixed notation, with room for the decimals
    const std::to_chars_result written =
        std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, decimals);
    if (written.ec != std::errc()) return "nan";
    return std::string(text, written.ptr);
}

double Rounded(double value, int decimals) {
    const std::string text = Fixed(value, decimals);
    double rounded = value;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

std::string IsoLocalTime(const QDateTime& time) {
    // A time with a fixed offset always carries it in its ISO text ("Z" at UTC).
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

std::string IsoLocalNow() { return IsoLocalTime(QDateTime::currentDateTime()); }

}  // namespace tarkel::runner
