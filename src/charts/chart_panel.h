// One chart of a run, in a graphics scene of its own: the Statistics window
// shows the scene in a view, tarkel_report renders it to SVG, and either can
// save it as PNG or SVG (chart_render.h). A panel is filled with new data as
// often as the caller likes and laid out for whatever size it is shown at.
// New data changes the chart's items in place (points, colours, texts); they
// are made anew only when the chart's shape changes, so the window's
// redraws stay cheap for the user-interface thread that the cycle test's
// worker waits on.
#pragma once

#include <QGraphicsScene>
#include <QList>
#include <QRectF>
#include <QString>
#include <map>

#include "chart_data.h"

QT_BEGIN_NAMESPACE
class QAbstractSeries;
class QAreaSeries;
class QChart;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QValueAxis;
QT_END_NAMESPACE

namespace tarkel::charts {

// A rectangle of the chart with a text for the pointer resting on it.
struct HoverArea {
    QRectF rect;
    QString text;
};

class ChartPanel {
public:
    ChartPanel();
    virtual ~ChartPanel();
    ChartPanel(const ChartPanel&) = delete;
    ChartPanel& operator=(const ChartPanel&) = delete;

    QGraphicsScene& Scene() { return scene_; }
    // Fits the chart into a rectangle of `size` at (0, 0).
    virtual void Layout(QSizeF size) = 0;
    virtual QString Title() const = 0;
    // The texts shown when the pointer rests on parts of the chart, in scene
    // coordinates of the last layout.
    virtual QList<HoverArea> HoverAreas() const { return {}; }
    // The chart draws nothing but its note.
    virtual bool Empty() const = 0;

protected:
    QGraphicsScene scene_;
};

// A chart of Qt Charts on two value axes, with a note in its middle when it
// has nothing to draw.
class QtChartPanel : public ChartPanel {
public:
    QtChartPanel();
    void Layout(QSizeF size) override;
    QString Title() const override;
    bool Empty() const override { return empty_; }

protected:
    QChart& Chart() { return *chart_; }
    QValueAxis& X() { return *x_; }
    QValueAxis& Y() { return *y_; }
    // Puts a series on the chart, over both axes.
    void Add(QAbstractSeries* series);
    void SetTitle(const QString& title);
    void SetNote(const QString& note);  // empty: no note; a note blanks the axes' labels
    // The printf format of an axis's numbers.
    void SetNumberFormat(QValueAxis& axis, const QString& format);

    enum class Values { Whole, Fractional };
    // Ticks from low to high or a little above: to the next tick, so that a
    // growing run changes the axis only now and then. A fractional axis
    // shows as many decimals as its ticks need. Returns the axis's top.
    double UseDynamicTicks(QValueAxis& axis, double low, double high, int ticks, Values values);

private:
    void PlaceTexts();
    void ShowLabels();  // the number formats, or blank labels while empty

    QChart* chart_;  // owned by the scene, and the series and axes by it
    QValueAxis* x_;
    QValueAxis* y_;
    QGraphicsSimpleTextItem* note_;
    QString xNumbers_ = QStringLiteral("%d");
    QString yNumbers_ = QStringLiteral("%d");
    bool empty_ = true;
};

// Every operation's success rate over the run, one line each.
class RatePanel : public QtChartPanel {
public:
    RatePanel();
    void Show(const RateData& data, const QString& emptyNote);

private:
    std::map<QString, QLineSeries*> lines_;  // by operation
};

// One operation's response-time histogram with its median and 95th percentile marked.
class HistogramPanel : public QtChartPanel {
public:
    HistogramPanel();
    void Show(const HistogramData& data, const QString& emptyNote);

private:
    QLineSeries* outline_;  // the bins' stepped outline, filled below by bars_
    QAreaSeries* bars_;
    QLineSeries* median_;
    QLineSeries* p95_;
    QString operation_;  // whose colours the bars have
};

// Addresses by operations, each cell coloured by its share of failed calls,
// its counts on hover.
class FailureGridPanel : public ChartPanel {
public:
    void Show(const GridData& data, const QString& emptyNote);
    void Layout(QSizeF size) override;
    QString Title() const override;
    QList<HoverArea> HoverAreas() const override { return hover_; }
    bool Empty() const override;

private:
    struct Cell {
        QGraphicsRectItem* box;
        QGraphicsSimpleTextItem* value;
    };
    // Colours, texts and hover texts of the cells laid out.
    void FillCells();

    GridData data_;
    QString emptyNote_;
    QString laidOutTitle_;  // in the language of the last layout
    QSizeF size_{640, 400};
    QList<Cell> cells_;  // row by row, as data_.cells
    QList<HoverArea> hover_;
};

// The colour of a cell whose calls failed at this share (0..1).
QColor FailureShareColour(double share);
// The colour of an operation's line and bars, the same in every chart.
QColor OperationColour(const QString& operation);

}  // namespace tarkel::charts
