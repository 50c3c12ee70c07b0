/*
 * Turns a parsed run report into the plain data the charts are drawn from. The operation names are
 * read once from the totals, and their order fixes both the order of the rate lines and the
 * columns of the grid. Values are read leniently: a member that is absent or of the wrong type
 * becomes zero, an empty list or no value, so nothing here reports an error.
 */
#include "report_charts.h"

#include <QJsonArray>
#include <cmath>

#include "chart_texts.h"

namespace tarkel::report {
namespace {

using callstats::CallCounts;

QStringList ReportedOperations(const QJsonObject& document) {
    QStringList operations;
    for (const QJsonValue row : document.value(QLatin1String("totals")).toArray())
        operations << row[QLatin1String("operation")].toString();
    return operations;
}

// A negative number becomes 0 before the cast, since -1 would otherwise turn into a huge unsigned
// count. A value that is not a whole number gives 0 as well.
std::uint64_t Count(const QJsonValue& value) {
    return static_cast<std::uint64_t>(std::max<qint64>(0, value.toInteger()));
}

// A reason that the row does not list counts 0, so rows need not name every reason.
CallCounts CountsOf(const QJsonValue& row) {
    CallCounts counts;
    counts.attempts = Count(row[QLatin1String("attempts")]);
    counts.successes = Count(row[QLatin1String("successes")]);
    const QJsonValue reasons = row[QLatin1String("failures_by_reason")];
    for (callstats::FailureReason reason : callstats::AllReasons())
        counts.failuresByReason[static_cast<std::size_t>(reason)] = Count(reasons[QLatin1String(ReasonName(reason))]);
    return counts;
}

std::optional<double> Number(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    return value.toDouble();
}

// Rounds instead of truncating, because a product that lands just under a whole number would
// otherwise lose a microsecond; 0.25 ms gives 250.
std::int64_t Microseconds(double milliseconds) { return std::llround(milliseconds * 1000.0); }

// Without a time series the result has no lines at all; with one, each operation gets its line,
// even if no point falls on it.
charts::RateData Rates(const QJsonObject& document, const QStringList& operations) {
    charts::RateData rates;
    const QJsonValue series = document.value(QLatin1String("time_series"));
    if (!series.isObject()) return rates;
    const QJsonArray minutes = series[QLatin1String("minutes")].toArray();
    const QJsonValue passes = series[QLatin1String("passes")];
    // Reports from before pass buckets were grouped have no buckets (null)
    // for runs of more passes than a chart shows.
    const auto passCount = passes.isArray() ? static_cast<std::uint64_t>(passes.toArray().size())
                                            : static_cast<std::uint64_t>(callstats::kMaxPassPoints) + 1;
    rates.unit = callstats::ChooseRateUnit(passCount, static_cast<std::uint64_t>(minutes.size()));

    for (const QString& operation : operations) {
        charts::RateLine line{operation, {}};
        // A bucket without attempts adds no point, as a rate of 0 there would look like a total
        // failure.
        auto point = [&line](double x, std::uint64_t successes, std::uint64_t attempts) {
            if (attempts > 0) line.points.push_back({x, callstats::RatePercent(successes, attempts)});
        };
        if (rates.unit == callstats::RateUnit::Pass) {
            for (const QJsonValue pass : passes.toArray())
                for (const QJsonValue counts : pass[QLatin1String("operations")].toArray())
                    if (counts[QLatin1String("operation")].toString() == operation)
                        point(pass[QLatin1String("pass")].toDouble(), Count(counts[QLatin1String("successes")]),
                              Count(counts[QLatin1String("attempts")]));
        } else {
            // Rows of the same operation within a minute are merged before the rate is taken: 9 of
            // 10 and 1 of 30 give 10 of 40, so 25 percent, not the mean of the two rates.
            for (const QJsonValue minute : minutes) {
                CallCounts total;
                for (const QJsonValue call : minute[QLatin1String("calls")].toArray())
                    if (call[QLatin1String("operation")].toString() == operation) total.Merge(CountsOf(call));
                // Minutes are shifted by one, so minute 0 is drawn at x = 1; pass numbers are used
                // as they stand.
                point(minute[QLatin1String("minute")].toDouble() + 1.0, total.successes, total.attempts);
            }
        }
        rates.lines.push_back(line);
    }
    return rates;
}

charts::HistogramData Histogram(const QJsonValue& row) {
    charts::HistogramData data{row[QLatin1String("operation")].toString(), std::nullopt, std::nullopt, std::nullopt};
    const QJsonValue bins = row[QLatin1String("times_histogram")];
    if (bins.isObject()) {
        callstats::TimeHistogram histogram;
        histogram.firstUs = Microseconds(bins[QLatin1String("first_ms")].toDouble());
        histogram.binUs = Microseconds(bins[QLatin1String("bin_ms")].toDouble());
        for (const QJsonValue count : bins[QLatin1String("counts")].toArray()) histogram.counts.push_back(Count(count));
        // A histogram without a positive bin width or without counts is left out, while the median
        // and the 95th percentile below are still read.
        if (histogram.binUs > 0 && !histogram.counts.empty()) data.histogram = histogram;
    }
    const QJsonValue times = row[QLatin1String("times_ms")];
    data.medianMs = Number(times[QLatin1String("median")]);
    data.p95Ms = Number(times[QLatin1String("p95")]);
    return data;
}

charts::GridData Grid(const QJsonObject& document, const QStringList& operations) {
    charts::GridData grid;
    grid.operations = operations;
    for (const QJsonValue entry : document.value(QLatin1String("addresses")).toArray()) {
        grid.addresses.push_back(entry[QLatin1String("address")].toInt());
        // Starts with a zero cell for each operation, so an operation the address has no row for
        // keeps its column.
        QList<CallCounts> cells(operations.size());
        for (const QJsonValue row : entry[QLatin1String("operations")].toArray()) {
            const qsizetype column = operations.indexOf(row[QLatin1String("operation")].toString());
            // An operation that the totals do not name has no column and is dropped; if an address
            // repeats an operation, the last row wins.
            if (column >= 0) cells[column] = CountsOf(row);
        }
        grid.cells.push_back(cells);
    }
    return grid;
}

}  // namespace

charts::ChartData ChartsFromReport(const QJsonObject& document) {
    const QStringList operations = ReportedOperations(document);
    charts::ChartData data;
    data.rates = Rates(document, operations);
    for (const QJsonValue row : document.value(QLatin1String("totals")).toArray())
        data.histograms.push_back(Histogram(row));
    data.grid = Grid(document, operations);
    data.emptyNote = FormatMessage(charts::texts::kNoCalls);
    // The same test as in Rates: this note is set exactly when the rate lines are left out for
    // want of a time series.
    if (!document.value(QLatin1String("time_series")).isObject())
        data.missingNote = FormatMessage(charts::texts::kMissingInReport);
    return data;
}

}  // namespace tarkel::report
