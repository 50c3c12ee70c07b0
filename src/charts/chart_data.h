// What the run's charts show, whoever measured it: the console's Statistics
// window fills it from the calls it observes, tarkel_report from a JSON
// report. Operations are named as the reports name them ("query", "scan",
// ...), in the order the cycle test runs them.
#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <optional>

#include "call_counts.h"
#include "response_times.h"
#include "run_series.h"

namespace tarkel::charts {

// One operation's success rate over the run: x is the pass number (from 1)
// or the minutes since the start at the end of each minute (1, 2, ...); y the
// rate in percent. Buckets without an attempt have no point.
struct RateLine {
    QString operation;
    QList<QPointF> points;
};

struct RateData {
    callstats::RateUnit unit = callstats::RateUnit::Pass;
    QList<RateLine> lines;
};

// One operation's response times over the whole run.
struct HistogramData {
    QString operation;
    std::optional<callstats::TimeHistogram> histogram;  // empty: no calls
    std::optional<double> medianMs;
    std::optional<double> p95Ms;
};

// Every tested address against every operation shown.
struct GridData {
    QList<int> addresses;
    QStringList operations;
    QList<QList<callstats::CallCounts>> cells;  // [address row][operation column]
};

// Everything the charts of one run show.
struct ChartData {
    RateData rates;
    QList<HistogramData> histograms;  // one per operation, in the order shown
    GridData grid;
    // Shown on every chart that has nothing to draw: why there is nothing.
    QString emptyNote;
    // Instead, when the run had calls but the source lacks what a chart
    // draws (a report from before the time series).
    QString missingNote;
};

}  // namespace tarkel::charts
