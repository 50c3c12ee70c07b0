// Every chart of a run, as the Statistics window shows them and tarkel_report
// draws them: the success rate over time, the failure grid, and one
// response-time histogram per operation.
#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

#include "chart_data.h"
#include "chart_panel.h"

namespace tarkel::charts {

struct NamedPanel {
    QString id;  // "rate", "grid", "times-scan": for file names and page anchors
    ChartPanel* panel;
    QSize size;  // the size it is drawn at on a page or saved at
};

class ChartSet {
public:
    ChartSet();
    ~ChartSet();
    ChartSet(const ChartSet&) = delete;
    ChartSet& operator=(const ChartSet&) = delete;

    // Fills every chart; histograms are added or dropped to match the
    // operations in `data`.
    void Show(const ChartData& data);

    RatePanel& Rates() { return rates_; }
    FailureGridPanel& Grid() { return grid_; }
    const std::vector<std::unique_ptr<HistogramPanel>>& Histograms() const { return histograms_; }
    // All of them: the rate chart, the grid, then the histograms.
    QList<NamedPanel> Panels();
    // Changes whenever Show made panels anew (the histograms of other
    // operations), so that whoever shows them knows to take the new ones.
    int Generation() const { return generation_; }

private:
    RatePanel rates_;
    FailureGridPanel grid_;
    std::vector<std::unique_ptr<HistogramPanel>> histograms_;
    QStringList histogramOperations_;
    int gridRows_ = 1;
    int generation_ = 0;
};

}  // namespace tarkel::charts
