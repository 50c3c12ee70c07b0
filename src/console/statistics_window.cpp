/*
 * Shows the cycle test's call statistics as charts in a window of their own. While the window is
 * visible a timer runs Refresh, which updates view_ from the observations; when that reports a
 * change, Redraw has ChartsFromObservations turn the view into chart data and gives it to charts_.
 * The ChartView widgets only display the panels of charts_, so they are made again when its
 * generation changes and must be deleted before it. ShowStatisticsWindow keeps one window per
 * owner and brings it back when asked again.
 */
#include "statistics_window.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QFileDialog>
#include <QGraphicsView>
#include <QGridLayout>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "chart_render.h"
#include "chart_texts.h"
#include "message.h"

namespace tarkel::ui {
namespace {

using callstats::RateUnit;
using cycle::Operation;

// Each pair holds the English text, then the Chinese. Where a text has placeholders, both must
// take the same arguments in the same order, since one argument list serves either language. In
// this one, & marks the access key and the part after the tab is shown as the shortcut.
constexpr MessagePair kEntry{"Statistics(&T)...\tCtrl+T", "统计图表(&T)...\tCtrl+T"};
constexpr MessagePair kTitle{"Statistics", "统计图表"};
// %llu: passes; %s: the time since the start, h:mm:ss.
constexpr MessagePair kRunning{"Cycle test running: %llu passes, %s since the start",
                               "循环测试运行中：%llu 轮，已运行 %s"};
constexpr MessagePair kLastTest{"Last cycle test: %llu passes in %s", "上次循环测试：%llu 轮，用时 %s"};
constexpr MessagePair kSavePng{"Save as PNG...", "另存为 PNG..."};
constexpr MessagePair kSaveSvg{"Save as SVG...", "另存为 SVG..."};
constexpr MessagePair kSaveFailed{"The chart was not saved: %s", "图表未保存：%s"};

constexpr QSize kWindowSize{1100, 900};
// Minimum heights; the grid chart takes its own from the size its panel reports.
constexpr int kRateHeight = 320;
constexpr int kHistogramHeight = 260;

// Whole seconds, rounded down, as h:mm:ss: 3725 s gives 1:02:05. Hours do not wrap at a day, so
// 90000 s gives 25:00:00. The bytes are returned so that constData() can feed a %s.
QByteArray Clock(std::chrono::steady_clock::duration elapsed) {
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    return QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60).toUtf8();
}

// Goes by attempts, not successes, so an operation that failed every time still gets its charts.
bool AnyCall(const callstats::RunSeries& series, Operation operation) {
    for (int address = 0; address < bus::kAddressCount; ++address)
        if (series.Total(address, operation).attempts > 0) return true;
    return false;
}

charts::RateLine RateLineOf(const callstats::RunSeries& series, Operation operation) {
    charts::RateLine line{QString::fromLatin1(cycle::OperationName(operation)), {}};
    // A pass or minute without a call adds no point: it has no rate, and drawing 0 % would look
    // like failure.
    auto point = [&line](double x, const callstats::CallCounts& counts) {
        if (counts.attempts > 0) line.points.push_back({x, callstats::RatePercent(counts.successes, counts.attempts)});
    };
    if (series.RateUnitSoFar() == RateUnit::Pass) {
        for (std::size_t i = 0; i < series.Passes().size(); ++i)
            point(static_cast<double>(series.PassPoint(i)), series.Passes()[i].operations[cycle::IndexOf(operation)]);
    } else {
        // Minutes are numbered from 1, so the first entry is drawn at x = 1.
        for (std::size_t i = 0; i < series.Minutes().size(); ++i)
            point(static_cast<double>(i + 1), series.Minutes()[i].OperationTotal(operation));
    }
    return line;
}

}  // namespace

// One chart in the window: it follows the view's size and offers saving.
class ChartView : public QGraphicsView {
public:
    explicit ChartView(charts::ChartPanel& panel) : panel_(panel) {
        setScene(&panel.Scene());
        setRenderHint(QPainter::Antialiasing);
        // The chart is laid out to the viewport's size; scroll bars would shrink the viewport and
        // so change the layout they belong to.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
    }

    // The scene rectangle starts at (0, 0) and has the viewport's size, so one scene unit is one
    // pixel of the view.
    void Relayout() {
        const QSize size = viewport()->size();
        panel_.Layout(QSizeF(size));
        setSceneRect(QRectF(QPointF(0, 0), QSizeF(size)));
    }

    // Callers take an empty result as success and any other text as the reason for the failure.
    QString Save(const QString& path) { return charts::SaveChart(panel_, viewport()->size(), path); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QGraphicsView::resizeEvent(event);
        Relayout();
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu menu(this);
        QAction* png = menu.addAction(FormatMessage(kSavePng));
        menu.addAction(FormatMessage(kSaveSvg));
        QAction* chosen = menu.exec(event->globalPos());
        if (chosen == nullptr) return;
        const bool asPng = chosen == png;
        const QString path =
            QFileDialog::getSaveFileName(this, FormatMessage(asPng ? kSavePng : kSaveSvg),
                                         asPng ? QStringLiteral("chart.png") : QStringLiteral("chart.svg"),
                                         asPng ? QStringLiteral("PNG (*.png)") : QStringLiteral("SVG (*.svg)"));
        if (path.isEmpty()) return;
        const QString why = Save(path);
        if (!why.isEmpty())
            QMessageBox::warning(this, FormatMessage(kTitle), FormatMessage(kSaveFailed, why.toUtf8().constData()));
        Relayout();
    }

private:
    charts::ChartPanel& panel_;
};

QString StatisticsEntryText() { return FormatMessage(kEntry); }

charts::ChartData ChartsFromObservations(const console::CycleObservations::View& view) {
    const callstats::RunSeries& series = view.series;
    // Query is listed first even without a call, so the charts have at least one line and one
    // histogram; the others follow in the order of kAllOperations once they have been tried.
    std::vector<Operation> operations{Operation::Query};
    for (Operation operation : cycle::kAllOperations)
        if (operation != Operation::Query && AnyCall(series, operation)) operations.push_back(operation);

    charts::ChartData data;
    data.rates.unit = series.RateUnitSoFar();
    // Only addresses with at least one attempt get a grid row, in ascending order.
    for (int address = 0; address < bus::kAddressCount; ++address)
        if (std::any_of(operations.begin(), operations.end(),
                        [&](Operation operation) { return series.Total(address, operation).attempts > 0; }))
            data.grid.addresses.push_back(address);
    // Lines, histograms and grid columns are filled in the same pass, so index i means the same
    // operation in all three.
    for (Operation operation : operations) {
        const QString name = QString::fromLatin1(cycle::OperationName(operation));
        data.rates.lines.push_back(RateLineOf(series, operation));
        const std::vector<std::int64_t>& samples = view.samples[cycle::IndexOf(operation)];
        charts::HistogramData histogram{name, callstats::MakeHistogram(samples), std::nullopt, std::nullopt};
        // Without a summary the median and the 95th percentile stay unset instead of showing as 0
        // ms.
        if (const auto summary = callstats::Summarise(samples)) {
            histogram.medianMs = summary->medianMs;
            histogram.p95Ms = summary->p95Ms;
        }
        data.histograms.push_back(histogram);
        data.grid.operations.push_back(name);
    }
    // Cells follow the order of operations; an address that never tried one of them still gets a
    // cell, which keeps the columns aligned.
    for (int address : data.grid.addresses) {
        QList<callstats::CallCounts> row;
        for (Operation operation : operations) row.push_back(series.Total(address, operation));
        data.grid.cells.push_back(row);
    }
    // Tells three cases apart: no test so far, a test still running, and a test that has ended.
    data.emptyNote = FormatMessage(view.test == 0 ? charts::texts::kNoTestYet
                                   : view.running ? charts::texts::kWaitingForCalls
                                                  : charts::texts::kNoCalls);
    return data;
}

StatisticsWindow::StatisticsWindow(QWidget* owner, console::CycleObservations& observations)
    : QWidget(owner, Qt::Window), observations_(observations), status_(new QLabel), chartArea_(new QWidget) {
    setObjectName(QStringLiteral("statisticsWindow"));
    setWindowTitle(FormatMessage(kTitle));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(chartArea_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(scroll, 1);
    // RebuildViews casts the area's layout to QGridLayout unchecked, so it must be set before the
    // first Redraw below.
    new QGridLayout(chartArea_);
    resize(kWindowSize);
    timer_.setInterval(kRedrawIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });
    // An owner that is not a dialog has no finished signal, so nothing is connected then.
    if (auto* dialog = qobject_cast<QDialog*>(owner))
        QObject::connect(dialog, &QDialog::finished, this, &QWidget::close);
    Redraw();
}

// Members are destroyed before QWidget deletes its children, so leaving the chart area to QWidget
// would be too late.
StatisticsWindow::~StatisticsWindow() {
    // The views go before the chart set whose scenes they show.
    delete chartArea_;
    // These pointers dangle now: the views were children of the chart area.
    views_.clear();
}

void StatisticsWindow::Refresh() {
    if (observations_.Update(view_)) Redraw();
}

// Show comes first, because it may change the generation that decides whether the views still
// match the panels.
void StatisticsWindow::Redraw() {
    charts_.Show(ChartsFromObservations(view_));
    if (charts_.Generation() != viewedGeneration_) RebuildViews();
    // The grid grows with the addresses seen; the charts keep a readable
    // height. A view that changes size lays its chart out again; the others
    // keep their layout, and their charts changed in place.
    const QList<charts::NamedPanel> panels = charts_.Panels();
    // views_[i] shows panels[i], because RebuildViews makes the views in the order of Panels().
    for (std::size_t i = 0; i < views_.size(); ++i) {
        const charts::NamedPanel& named = panels[static_cast<qsizetype>(i)];
        views_[i]->setMinimumHeight(named.panel == &charts_.Grid()    ? named.size.height()
                                    : named.panel == &charts_.Rates() ? kRateHeight
                                                                      : kHistogramHeight);
    }

    const callstats::RunSeries& series = view_.series;
    // %llu needs exactly this type in a variable argument list.
    const auto passes = static_cast<unsigned long long>(series.CompletedPasses());
    if (view_.test == 0) {
        status_->setText(FormatMessage(charts::texts::kNoTestYet));
    } else if (view_.running) {
        status_->setText(
            FormatMessage(kRunning, passes, Clock(std::chrono::steady_clock::now() - series.Start()).constData()));
    } else {
        // Measured to the recorded end, so the time stands still once the test is over.
        status_->setText(FormatMessage(kLastTest, passes, Clock(view_.ended - series.Start()).constData()));
    }
    // Set again on every redraw, so that the title follows a change of language.
    setWindowTitle(FormatMessage(kTitle));
    ++redraws_;
}

// Wide charts take a row of their own and the others go two to a row. A wide chart, three small
// ones and another wide one land at row 0, then (1, 0), (1, 1), (2, 0), then row 3.
void StatisticsWindow::RebuildViews() {
    auto* grid = static_cast<QGridLayout*>(chartArea_->layout());
    for (ChartView* view : views_) {
        grid->removeWidget(view);
        delete view;
    }
    views_.clear();
    const QList<charts::NamedPanel> panels = charts_.Panels();
    int row = 0, column = 0;
    for (const charts::NamedPanel& named : panels) {
        auto* view = new ChartView(*named.panel);
        view->setObjectName(QStringLiteral("chart-") + named.id);
        const bool wide = named.panel == &charts_.Rates() || named.panel == &charts_.Grid();
        if (wide) {
            // Leaves a half-filled row behind, so the wide chart does not cover the small one in
            // it.
            if (column != 0) ++row;
            grid->addWidget(view, row++, 0, 1, 2);
            column = 0;
        } else {
            grid->addWidget(view, row, column);
            if (++column == 2) {
                column = 0;
                ++row;
            }
        }
        views_.push_back(view);
    }
    // Recorded last; until the generation changes again, Redraw keeps these views.
    viewedGeneration_ = charts_.Generation();
}

// The index counts charts in the order they are shown; one out of range is answered with a text,
// as a failed save is.
QString StatisticsWindow::SaveChart(int index, const QString& path) {
    if (index < 0 || index >= static_cast<int>(views_.size())) return QStringLiteral("no such chart");
    QString why = views_[static_cast<std::size_t>(index)]->Save(path);
    views_[static_cast<std::size_t>(index)]->Relayout();
    return why;
}

// Refreshing at once spares the viewer a wait of one timer interval for current figures.
void StatisticsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Refresh();
    timer_.start();
}

// A hidden window does no work; showEvent catches up when it returns.
void StatisticsWindow::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

// The name searched for must match the one set in the constructor, or each call would make another
// window. A closed window is only hidden and is found here again; the owner deletes it as its
// child.
StatisticsWindow& ShowStatisticsWindow(QWidget& owner) {
    auto* window = owner.findChild<StatisticsWindow*>(QStringLiteral("statisticsWindow"), Qt::FindDirectChildrenOnly);
    if (window == nullptr) window = new StatisticsWindow(&owner);
    window->show();
    window->raise();
    window->activateWindow();
    return *window;
}

}  // namespace tarkel::ui
