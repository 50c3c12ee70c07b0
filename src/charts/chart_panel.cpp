/*
 * Draws a run's success rates, response times and failure grid into graphics scenes. RatePanel and
 * HistogramPanel build on QtChartPanel, which owns the chart, its two axes and the note shown in
 * place of data; FailureGridPanel places its own rectangles and texts. Show can be called again
 * with newer data: it updates the items already there and rebuilds or removes them only where the
 * data no longer fits. The helpers at the top choose tick steps, label formats and colours.
 */
#include "chart_panel.h"

#include <QAreaSeries>
#include <QBrush>
#include <QChart>
#include <QFont>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "chart_texts.h"

namespace tarkel::charts {
namespace {

// The operation has to match the name in the data exactly, including case.
struct NamedColour {
    const char* operation;
    const char* colour;
};

// One colour per operation in every chart, so a line and its histogram match.
constexpr NamedColour kOperationColours[] = {
    {"query", "#757575"}, {"scan", "#1e88e5"}, {"front", "#43a047"}, {"eject", "#fb8c00"}, {"retain", "#8e24aa"},
};
// Operations missing from the table share this colour, so only their names tell them apart.
constexpr const char* kOtherOperationColour = "#00897b";

// Lines of few points show each point; dense ones only the line.
constexpr qsizetype kMostMarkedPoints = 60;

QFont TitleFont() {
    QFont font;
    font.setPointSizeF(11);
    font.setBold(true);
    return font;
}

QFont NoteFont() {
    QFont font;
    font.setPointSizeF(12);
    return font;
}

// The chart takes ownership of the axis; the returned pointer must not be deleted.
QValueAxis* AddAxis(QChart& chart, Qt::Alignment where) {
    auto* axis = new QValueAxis;
    chart.addAxis(axis, where);
    return axis;
}

// A series has legend markers only once it is in the chart, so calling this before Add changes
// nothing.
void ShowInLegend(QChart& chart, QAbstractSeries* series, bool shown) {
    for (QLegendMarker* marker : chart.legend()->markers(series)) marker->setVisible(shown);
}

// A tick interval of 1, 2 or 5 times a power of ten that gives about `ticks`
// ticks over `span`, and at least `smallest`: an axis of whole numbers (passes,
// counts) steps by 1 at least, or its labels would repeat ("0 0 0 1 1 1").
double NiceInterval(double span, int ticks, double smallest = 0.0) {
    // The lower bound keeps the logarithm finite when the span is zero. A span of 37 with 8 ticks
    // gives 4.625, which becomes 5.
    const double raw = std::max(span, 1e-9) / ticks;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    for (double step : {1.0, 2.0, 5.0})
        if (raw <= step * decade) return std::max(step * decade, smallest);
    // Reached when the raw step lies above 5 decades' worth: a span of 350 with 5 ticks gives 70,
    // which becomes 100.
    return std::max(10.0 * decade, smallest);
}

// The decimals that tell every tick at `interval` apart: 0.02 needs two.
int DecimalsFor(double interval) { return std::max(0, static_cast<int>(std::ceil(-std::log10(interval) - 1e-9))); }

// Every change of an axis or a title lays the chart out again, so what has
// not changed is not set again.
void SetTitle(QAbstractAxis& axis, const QString& title) {
    if (axis.titleText() != title) axis.setTitleText(title);
}

// Ticks are anchored at zero, so they fall on multiples of the interval even when the range starts
// elsewhere: from 3.2 in steps of 2, the first is at 4. Exact comparison is enough, as unchanged
// data yields the same doubles.
void SetTicks(QValueAxis& axis, double low, double high, double interval) {
    if (axis.min() != low || axis.max() != high) axis.setRange(low, high);
    if (axis.tickType() != QValueAxis::TicksDynamic) axis.setTickType(QValueAxis::TicksDynamic);
    if (axis.tickAnchor() != 0.0) axis.setTickAnchor(0.0);
    if (axis.tickInterval() != interval) axis.setTickInterval(interval);
}

// Qt Charts cuts an axis title to an ellipsis when the labels beside it are
// narrower (or, on a horizontal axis, lower) than an ellipsis in the labels'
// font: a count axis of single digits, an empty chart's hidden labels. The
// labels are HTML, so no-break spaces keep them wide enough: before a
// vertical axis's numbers (right-aligned there, so unseen; a digit and two
// are wider than three dots), and alone as an empty chart's labels.
constexpr const char* kVerticalLabelPadding = "&nbsp;&nbsp;";
constexpr const char* kBlankLabel = "&nbsp;&nbsp;&nbsp;&nbsp;";

// Blends each channel linearly, with t from 0 to 1: halfway from 224 to 28 is 126. Alpha is not
// carried over, so the result is opaque.
QColor Mix(const QColor& from, const QColor& to, double t) {
    auto channel = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

}  // namespace

QColor OperationColour(const QString& operation) {
    for (const NamedColour& entry : kOperationColours)
        if (operation == QLatin1String(entry.operation)) return QColor(QLatin1String(entry.colour));
    return QColor(QLatin1String(kOtherOperationColour));
}

// No failure has a colour of its own outside the scale, so even one failed call moves a cell from
// green to yellow. A share of 4 % has the square root 0.2 and lies a fifth of the way to dark red.
QColor FailureShareColour(double share) {
    if (share <= 0.0) return QColor(0xa5, 0xd6, 0xa7);  // no failure: green
    // The square root lets a few per cent already show clearly.
    const double t = std::clamp(std::sqrt(share), 0.0, 1.0);
    return Mix(QColor(0xff, 0xe0, 0x82), QColor(0xb7, 0x1c, 0x1c), t);
}

ChartPanel::ChartPanel() = default;
ChartPanel::~ChartPanel() = default;

// The axes are created through chart_, so chart_ must be declared before x_ and y_: members are
// initialised in the order of their declaration. The scene takes ownership of the chart and the
// note.
QtChartPanel::QtChartPanel()
    : chart_(new QChart),
      x_(AddAxis(*chart_, Qt::AlignBottom)),
      y_(AddAxis(*chart_, Qt::AlignLeft)),
      note_(new QGraphicsSimpleTextItem) {
    scene_.addItem(chart_);
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->setTitleFont(TitleFont());
    chart_->legend()->setAlignment(Qt::AlignBottom);
    note_->setFont(NoteFont());
    note_->setBrush(QColor(0x61, 0x61, 0x61));
    // Above the chart, which keeps the default z value of 0.
    note_->setZValue(10);
    scene_.addItem(note_);
    ShowLabels();
}

// The chart gets its size first, since PlaceTexts centres the note by the chart's plot area.
void QtChartPanel::Layout(QSizeF size) {
    chart_->setGeometry(QRectF(QPointF(0, 0), size));
    scene_.setSceneRect(QRectF(QPointF(0, 0), size));
    PlaceTexts();
}

QString QtChartPanel::Title() const { return chart_->title(); }

void QtChartPanel::SetTitle(const QString& title) {
    if (chart_->title() != title) chart_->setTitle(title);
}

// The series must be in the chart before it can be attached to the chart's axes. The chart owns it
// from here on.
void QtChartPanel::Add(QAbstractSeries* series) {
    chart_->addSeries(series);
    series->attachAxis(x_);
    series->attachAxis(y_);
}

// A non-empty note puts the panel in its empty state, an empty one ends it. Placing comes last,
// because the text decides the note's size and the labels decide the room left for the plot.
void QtChartPanel::SetNote(const QString& note) {
    empty_ = !note.isEmpty();
    note_->setText(note);
    note_->setVisible(empty_);
    ShowLabels();
    PlaceTexts();
}

// Expects one of this panel's own axes; anything but x_ is taken as y_. The format is remembered
// even while the panel is empty and appears once the note is cleared.
void QtChartPanel::SetNumberFormat(QValueAxis& axis, const QString& format) {
    (&axis == x_ ? xNumbers_ : yNumbers_) = format;
    ShowLabels();
}

void QtChartPanel::ShowLabels() {
    // An empty chart's axes have no values to show: whole-number labels over
    // the placeholder range 0..1 would read "0 0 0 1 1 1".
    const QString blank = QLatin1String(kBlankLabel);
    const QString x = empty_ ? blank : xNumbers_;
    const QString y = empty_ ? blank : QLatin1String(kVerticalLabelPadding) + yNumbers_;
    if (x_->labelFormat() != x) x_->setLabelFormat(x);
    if (y_->labelFormat() != y) y_->setLabelFormat(y);
}

// Extends the range to a whole number of intervals above low and returns the new top, which may
// lie above high. From 0 to 37 with 8 ticks the interval is 5, and 7.4 intervals round up to 8, so
// the axis ends at 40.
double QtChartPanel::UseDynamicTicks(QValueAxis& axis, double low, double high, int ticks, Values values) {
    const double interval = NiceInterval(high - low, ticks, values == Values::Whole ? 1.0 : 0.0);
    // The inner %1 is the placeholder for arg: an interval of 0.2 needs one decimal and gives
    // "%.1f".
    if (values == Values::Fractional) SetNumberFormat(axis, QStringLiteral("%.%1f").arg(DecimalsFor(interval)));
    // The small subtraction stops a rounding error in the division from adding a whole extra
    // interval; the outer max still keeps high inside the range.
    const double top = std::max(high, low + std::ceil((high - low) / interval - 1e-9) * interval);
    SetTicks(axis, low, top, interval);
    return top;
}

void QtChartPanel::PlaceTexts() {
    // Before the chart has been laid out its plot area may be empty, so the whole chart serves
    // instead.
    const QRectF area = chart_->plotArea().isEmpty() ? chart_->geometry() : chart_->plotArea();
    const QRectF text = note_->boundingRect();
    note_->setPos(area.center() - QPointF(text.width() / 2, text.height() / 2));
}

RatePanel::RatePanel() {
    SetNumberFormat(X(), QStringLiteral("%.0f"));  // passes and minutes are whole
    // Show's range for this axis spans at least 10, which gives whole steps of 2 or more, so no
    // decimals are lost.
    SetNumberFormat(Y(), QStringLiteral("%d"));
}

// Series are kept in lines_ by operation and reused between calls. Those without points are
// dropped first, then the rest are created or refilled, and the axes are fitted to the extremes
// found on the way.
void RatePanel::Show(const RateData& data, const QString& emptyNote) {
    QChart& chart = Chart();
    const bool byPass = data.unit == callstats::RateUnit::Pass;
    SetTitle(FormatMessage(byPass ? texts::kRateByPass : texts::kRateByMinute));
    charts::SetTitle(X(), FormatMessage(byPass ? texts::kPassAxis : texts::kMinuteAxis));
    charts::SetTitle(Y(), FormatMessage(texts::kRateAxis));

    // Lines of operations without a point any more go.
    for (auto it = lines_.begin(); it != lines_.end();) {
        const bool kept = std::any_of(data.lines.begin(), data.lines.end(), [&](const RateLine& line) {
            return line.operation == it->first && !line.points.isEmpty();
        });
        if (kept) {
            ++it;
            continue;
        }
        // Removing a series hands its ownership back, so it has to be deleted here.
        chart.removeSeries(it->second);
        delete it->second;
        it = lines_.erase(it);
    }
    // Starting values for a run without points: they keep the time axis at least 1 wide and the
    // rate axis at 90 to 100 %.
    double lowest = 100.0, lastX = 1.0;
    for (const RateLine& line : data.lines) {
        if (line.points.isEmpty()) continue;
        // A reference to the map's slot: a new operation gets a null pointer there, which the
        // block below fills.
        QLineSeries*& series = lines_[line.operation];
        if (series == nullptr) {
            series = new QLineSeries;
            series->setName(line.operation);
            series->setPen(QPen(OperationColour(line.operation), 2));
            Add(series);
        }
        series->replace(line.points);
        if (const bool marked = line.points.size() <= kMostMarkedPoints; series->pointsVisible() != marked)
            series->setPointsVisible(marked);
        for (const QPointF& point : line.points) {
            lowest = std::min(lowest, point.y());
            lastX = std::max(lastX, point.x());
        }
    }
    UseDynamicTicks(X(), 0.0, lastX, 8, Values::Whole);
    // From the ten below the lowest rate to a little above 100 %, so a line
    // at 100 % stays clear of the frame.
    const double floor = std::max(0.0, std::floor((lowest - 1.0) / 10.0) * 10.0);
    SetTicks(Y(), floor, 100.0 + (100.0 - floor) * 0.04, NiceInterval(100.0 - floor, 5));
    // The loops above leave lines_ empty exactly when no operation has a point.
    SetNote(lines_.empty() ? emptyNote : QString());
}

// bars_ is built on outline_, so outline_ must be declared first.
HistogramPanel::HistogramPanel()
    : outline_(new QLineSeries), bars_(new QAreaSeries(outline_)), median_(new QLineSeries), p95_(new QLineSeries) {
    // Only bars_ is added to the chart, so the chart would not take ownership of the outline;
    // making it a child of the chart ties their lifetimes together.
    outline_->setParent(&Chart());  // the area series belongs to its outline
    Add(bars_);
    median_->setPen(QPen(QColor(0x21, 0x21, 0x21), 2, Qt::DashLine));
    p95_->setPen(QPen(QColor(0xc6, 0x28, 0x28), 2, Qt::DashLine));
    Add(median_);
    Add(p95_);
    ShowInLegend(Chart(), bars_, false);
    SetNumberFormat(X(), QStringLiteral("%.1f"));
    SetNumberFormat(Y(), QStringLiteral("%d"));
    charts::SetTitle(X(), FormatMessage(texts::kTimesAxis));
    charts::SetTitle(Y(), FormatMessage(texts::kCallsAxis));
}

void HistogramPanel::Show(const HistogramData& data, const QString& emptyNote) {
    QChart& chart = Chart();
    // Kept in a named variable because the constData() pointers passed to FormatMessage below must
    // stay valid.
    const QByteArray operation = data.operation.toUtf8();
    charts::SetTitle(X(), FormatMessage(texts::kTimesAxis));
    charts::SetTitle(Y(), FormatMessage(texts::kCallsAxis));
    if (data.operation != operation_) {
        operation_ = data.operation;
        QColor fill = OperationColour(data.operation);
        // The pen is derived before the alpha is set, so the bars' edge stays opaque while the
        // fill lets the grid show through.
        bars_->setPen(QPen(fill.darker(130), 1));
        fill.setAlpha(170);
        bars_->setBrush(fill);
    }

    // No histogram and one without bins are treated alike: old points and legend entries go, and
    // the axes get a placeholder range under the note. Bins that are all zero are still drawn.
    if (!data.histogram || data.histogram->counts.empty()) {
        SetTitle(FormatMessage(texts::kTimesTitle, operation.constData()));
        for (QLineSeries* series : {outline_, median_, p95_}) series->clear();
        ShowInLegend(chart, bars_, false);
        ShowInLegend(chart, median_, false);
        ShowInLegend(chart, p95_, false);
        SetTicks(X(), 0, 1, 0.2);
        SetTicks(Y(), 0, 1, 0.2);
        SetNote(emptyNote);
        return;
    }
    const callstats::TimeHistogram& histogram = *data.histogram;
    unsigned long long calls = 0, tallest = 0;
    for (std::uint64_t count : histogram.counts) {
        calls += count;
        tallest = std::max<unsigned long long>(tallest, count);
    }
    SetTitle(FormatMessage(texts::kTimesTitle, operation.constData()));
    // The count goes with the bars in the legend: inside the plot it would
    // sit on the percentile lines whenever they are near its edge.
    if (const QString count = FormatMessage(texts::kCallCount, calls); bars_->name() != count) bars_->setName(count);
    ShowInLegend(chart, bars_, true);

    // The bins as one stepped outline over the time axis, filled below.
    QList<QPointF> steps;
    // Each bin adds its left and right corner at its own height. With a first edge of 10, a width
    // of 2 and counts 3 and 5, the points are (10,0), (10,3), (12,3), (12,5), (14,5), (14,0).
    // Edges are multiplied out rather than summed, so rounding does not build up and neighbouring
    // bins meet exactly.
    const double first = histogram.FirstMs(), width = histogram.BinMs();
    steps.append({first, 0});
    for (std::size_t i = 0; i < histogram.counts.size(); ++i) {
        const double count = static_cast<double>(histogram.counts[i]);
        steps.append({first + width * static_cast<double>(i), count});
        steps.append({first + width * static_cast<double>(i + 1), count});
    }
    const double last = first + width * static_cast<double>(histogram.counts.size());
    steps.append({last, 0});
    outline_->replace(steps);

    // Room for the markers when a percentile lies at the last bin's edge.
    const double span = last - first;
    UseDynamicTicks(X(), first, last + span * 0.02, 6, Values::Fractional);
    // The added 0.5 keeps the range above zero when every count is 0. A tallest bin of 40 asks for
    // 42.5 and gets an axis to 50 in steps of 10. This must run before mark, which draws up to
    // top.
    const double top = UseDynamicTicks(Y(), 0.0, static_cast<double>(tallest) * 1.05 + 0.5, 5, Values::Whole);
    // The markers run the plot's height: an SVG picture does not clip them.
    auto mark = [&](QLineSeries* line, std::optional<double> at, const MessagePair& label) {
        ShowInLegend(chart, line, at.has_value());
        // Without a value the old marker is emptied too, since hiding the legend entry alone would
        // leave its line in the plot.
        if (!at) {
            line->clear();
            return;
        }
        if (const QString name = FormatMessage(label, *at); line->name() != name) line->setName(name);
        line->replace(QList<QPointF>{{*at, 0}, {*at, top}});
    };
    mark(median_, data.medianMs, texts::kMedian);
    mark(p95_, data.p95Ms, texts::kP95);
    // Ends an earlier empty state, which brings back the axis numbers in the formats set above.
    SetNote({});
}

// Updates the cells in place when the addresses, operations, note and title are the same and
// neither the old nor the new data is empty; otherwise the scene is rebuilt at the last size. The
// comparisons with the old state must come before data_ and emptyNote_ are overwritten.
void FailureGridPanel::Show(const GridData& data, const QString& emptyNote) {
    const bool wasEmpty = Empty();
    const bool sameShape = data.addresses == data_.addresses && data.operations == data_.operations &&
                           emptyNote == emptyNote_ && !cells_.isEmpty();
    data_ = data;
    emptyNote_ = emptyNote;
    if (sameShape && !wasEmpty && !Empty() && Title() == laidOutTitle_) {
        FillCells();
    } else {
        Layout(size_);
    }
}

QString FailureGridPanel::Title() const { return FormatMessage(texts::kGridTitle); }

// Empty means that no cell has an attempt, even if addresses and operations are listed.
bool FailureGridPanel::Empty() const {
    for (const auto& row : data_.cells)
        for (const callstats::CallCounts& cell : row)
            if (cell.attempts > 0) return false;
    return true;
}

void FailureGridPanel::Layout(QSizeF size) {
    size_ = size;
    // Clearing the scene deletes its items, so cells_, which points to them, has to be emptied
    // along with it.
    scene_.clear();
    cells_.clear();
    hover_.clear();
    laidOutTitle_ = Title();
    scene_.setSceneRect(QRectF(QPointF(0, 0), size));
    scene_.addRect(scene_.sceneRect(), Qt::NoPen, Qt::white);

    constexpr double kMargin = 12, kTitleHeight = 30, kHeaderHeight = 22, kLegendHeight = 24, kRowHeaderWidth = 64;
    constexpr double kTallestCell = 40;
    auto* title = scene_.addSimpleText(laidOutTitle_, TitleFont());
    title->setPos((size.width() - title->boundingRect().width()) / 2, kMargin / 2);

    // Returning here leaves cells_ empty, so the next Show lays the grid out afresh.
    if (Empty()) {
        auto* note = scene_.addSimpleText(emptyNote_, NoteFont());
        note->setBrush(QColor(0x61, 0x61, 0x61));
        note->setPos(QPointF(size.width(), size.height()) / 2 -
                     QPointF(note->boundingRect().width(), note->boundingRect().height()) / 2);
        return;
    }

    const auto columns = static_cast<double>(data_.operations.size());
    const auto rows = static_cast<double>(data_.addresses.size());
    const double left = kMargin + kRowHeaderWidth, top = kTitleHeight + kHeaderHeight;
    // At a width of 600 with 5 operations, 76 on the left and 12 on the right leave 512, so a
    // column is 102.4 wide. At a height of 300 with 8 addresses, 212 remain and a row is 26.5
    // high. The limits keep cells readable in small windows and rows from growing too tall with
    // few addresses.
    const double cellWidth = std::max(24.0, (size.width() - left - kMargin) / columns);
    const double cellHeight = std::clamp((size.height() - top - kLegendHeight - kMargin) / rows, 12.0, kTallestCell);

    QFont cellFont;
    // The text grows with the rows between 6 and 10 points: a row height of 26.5 gives 7.95.
    cellFont.setPointSizeF(std::clamp(cellHeight * 0.3, 6.0, 10.0));
    auto* corner = scene_.addSimpleText(FormatMessage(texts::kAddressAxis));
    corner->setPos(kMargin, top - kHeaderHeight + 2);
    for (qsizetype column = 0; column < data_.operations.size(); ++column) {
        auto* header = scene_.addSimpleText(data_.operations[column]);
        header->setPos(
            left + cellWidth * static_cast<double>(column) + (cellWidth - header->boundingRect().width()) / 2,
            top - kHeaderHeight + 2);
    }
    for (qsizetype row = 0; row < data_.addresses.size(); ++row) {
        const double y = top + cellHeight * static_cast<double>(row);
        auto* label = scene_.addSimpleText(QString::number(data_.addresses[row]), cellFont);
        label->setPos(left - label->boundingRect().width() - 8, y + (cellHeight - label->boundingRect().height()) / 2);
        for (qsizetype column = 0; column < data_.operations.size(); ++column) {
            const QRectF rect(left + cellWidth * static_cast<double>(column), y, cellWidth, cellHeight);
            // Boxes and texts are created blank, row by row, and hover_ grows in step; FillCells
            // counts through both lists in this same order.
            cells_.push_back({scene_.addRect(rect, QPen(Qt::white, 1)), scene_.addSimpleText(QString(), cellFont)});
            hover_.push_back({rect, QString()});
        }
    }
    auto* legend = scene_.addSimpleText(FormatMessage(texts::kGridLegend));
    legend->setBrush(QColor(0x61, 0x61, 0x61));
    legend->setPos(kMargin, top + cellHeight * rows + 6);
    FillCells();
}

// Writes the figures of data_ into the existing items. Needs a layout made for the same addresses
// and operations, or index would not match cells_.
void FailureGridPanel::FillCells() {
    qsizetype index = 0;
    for (qsizetype row = 0; row < data_.addresses.size(); ++row) {
        const int address = data_.addresses[row];
        for (qsizetype column = 0; column < data_.operations.size(); ++column, ++index) {
            // value() gives a default entry where a row or column is missing instead of reading
            // out of range; the reference keeps that temporary alive for the loop body.
            const callstats::CallCounts& cell = data_.cells.value(row).value(column);
            const QByteArray operation = data_.operations[column].toUtf8();
            QString text, hover;
            QColor colour(0xee, 0xee, 0xee);
            // Handled apart because the share would divide by zero. The cell keeps the neutral
            // grey, so an untested operation does not look like one without failures.
            if (cell.attempts == 0) {
                text = QStringLiteral("–");
                hover = FormatMessage(texts::kCellHoverEmpty, address, operation.constData());
            } else {
                // 3 failures in 40 attempts are a share of 0.075, shown as "7.5 %".
                const double share = static_cast<double>(cell.Failures()) / static_cast<double>(cell.attempts);
                colour = FailureShareColour(share);
                text = QString::number(share * 100.0, 'f', 1) + QStringLiteral(" %");
                hover = FormatMessage(texts::kCellHover, address, operation.constData(),
                                      static_cast<unsigned long long>(cell.Failures()),
                                      static_cast<unsigned long long>(cell.attempts), share * 100.0);
                QStringList reasons;
                // Only reasons that occurred are listed, on a second line of the hover text.
                for (callstats::FailureReason reason : callstats::AllReasons())
                    if (cell.FailuresBy(reason) > 0)
                        reasons << QStringLiteral("%1 %2")
                                       .arg(QLatin1String(callstats::ReasonName(reason)))
                                       .arg(cell.FailuresBy(reason));
                if (!reasons.isEmpty()) hover += QLatin1Char('\n') + reasons.join(QStringLiteral(", "));
            }
            const Cell& items = cells_[index];
            items.box->setBrush(colour);
            items.box->setToolTip(hover);
            items.value->setText(text);
            // White on dark fills, black on light ones: the darkest red has a lightness of about
            // 0.41 and gets white text, the grey of an untested cell about 0.93 and gets black.
            items.value->setBrush(colour.lightnessF() < 0.45 ? Qt::white : Qt::black);
            // Has to follow setText, because the text's bounding rectangle changes with its
            // content.
            items.value->setPos(items.box->rect().center() - items.value->boundingRect().center());
            hover_[index].text = hover;
        }
    }
}

}  // namespace tarkel::charts
