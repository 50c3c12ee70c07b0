/*
 * Fills a run's charts from one set of data and lists them with ids and drawing sizes. Show keeps
 * the histogram panels while the operations stay the same and rebuilds them otherwise. Panels
 * pairs panels with operation names by index, so both lists must change together.
 */
#include "chart_set.h"

#include <algorithm>

#include "chart_texts.h"

namespace tarkel::charts {
namespace {

constexpr QSize kRateSize{960, 420};
constexpr QSize kHistogramSize{470, 320};
constexpr int kGridWidth = 960;
constexpr int kGridFrameHeight = 100;  // title, headers and legend
constexpr int kGridRowHeight = 34;

// A name fit for file names and element identifiers: letters, digits, '-' and '_'.
QString Identifier(const QString& text) {
    QString id;
    // The bound of 128 is needed because isLetterOrNumber also accepts letters beyond ASCII; "a b"
    // becomes "a_b".
    for (QChar c : text) id += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_' ? c : u'_';
    return id;
}

}  // namespace

ChartSet::ChartSet() = default;
ChartSet::~ChartSet() = default;

void ChartSet::Show(const ChartData& data) {
    const bool anyCall = std::any_of(data.grid.cells.begin(), data.grid.cells.end(), [](const auto& row) {
        return std::any_of(row.begin(), row.end(), [](const callstats::CallCounts& c) { return c.attempts > 0; });
    });
    // Once any call was counted, the "no calls" kind of note would be untrue, so missingNote takes
    // over if there is one.
    const QString note = anyCall && !data.missingNote.isEmpty() ? data.missingNote : data.emptyNote;
    rates_.Show(data.rates, note);
    grid_.Show(data.grid, data.emptyNote);
    gridRows_ = std::max<int>(1, static_cast<int>(data.grid.addresses.size()));

    QStringList operations;
    for (const HistogramData& histogram : data.histograms) operations << histogram.operation;
    // A mere change of order also rebuilds. Clearing destroys the old panels, so pointers from an
    // earlier Panels() call dangle once generation_ has moved.
    if (operations != histogramOperations_) {
        histograms_.clear();
        for (qsizetype i = 0; i < operations.size(); ++i) histograms_.push_back(std::make_unique<HistogramPanel>());
        histogramOperations_ = operations;
        ++generation_;
    }
    for (qsizetype i = 0; i < data.histograms.size(); ++i)
        histograms_[static_cast<std::size_t>(i)]->Show(data.histograms[i], note);
}

QList<NamedPanel> ChartSet::Panels() {
    // Three addresses make the grid 100 + 34 * 3 = 202 high; with none, gridRows_ stays 1.
    QList<NamedPanel> panels{
        {QStringLiteral("rate"), &rates_, kRateSize},
        {QStringLiteral("grid"), &grid_, QSize(kGridWidth, kGridFrameHeight + kGridRowHeight * gridRows_)}};
    for (std::size_t i = 0; i < histograms_.size(); ++i)
        panels.push_back({QStringLiteral("times-") + Identifier(histogramOperations_[static_cast<qsizetype>(i)]),
                          histograms_[i].get(), kHistogramSize});
    return panels;
}

}  // namespace tarkel::charts
