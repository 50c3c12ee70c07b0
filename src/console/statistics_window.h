// The console's Statistics window: the charts of the running or last cycle
// test (src/charts, the same ones tarkel_report draws), fed by the test's
// observations (cycle_observations.h), never by its counters or controls. It
// looks for news four times a second while it is shown and redraws only
// when there is some, so it redraws at most four times a second. Each chart
// can be saved as PNG or SVG from its context menu.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "chart_data.h"
#include "chart_set.h"
#include "cycle_observations.h"

namespace tarkel::ui {

class ChartView;

// The system menu entry's text in the current language.
QString StatisticsEntryText();

// The charts' data of the running or last test as the window copied it.
charts::ChartData ChartsFromObservations(const console::CycleObservations::View& view);

class StatisticsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRedrawIntervalMs = 250;

    // A window of its own over `owner`; it closes when the owner, a dialog, is done.
    explicit StatisticsWindow(QWidget* owner,
                              console::CycleObservations& observations = console::ConsoleObservations());
    ~StatisticsWindow() override;

    // Looks for news now (the timer does so while the window is shown).
    void Refresh();
    // How often the charts were drawn.
    int Redraws() const { return redraws_; }
    charts::ChartSet& Charts() { return charts_; }
    // Saves one of Charts().Panels() as PNG or SVG; empty on success, else why not.
    QString SaveChart(int index, const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Redraw();
    void RebuildViews();

    console::CycleObservations& observations_;
    console::CycleObservations::View view_;
    charts::ChartSet charts_;
    QTimer timer_;
    QLabel* status_;
    QWidget* chartArea_;
    std::vector<ChartView*> views_;
    int viewedGeneration_ = -1;  // of the chart set's panels the views show
    int redraws_ = 0;
};

// Opens the owner's Statistics window (made on first use) and brings it to the front.
StatisticsWindow& ShowStatisticsWindow(QWidget& owner);

}  // namespace tarkel::ui
