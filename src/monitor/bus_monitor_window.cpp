/*
 * Shows device calls live in a table that can be filtered, copied and saved. Records reach queue_
 * from the library's trace handler; everything else runs on the window's own thread. Showing the
 * window registers the handler and starts a timer, whose Refresh moves the queue into model_, or
 * into heldBack_ while paused; hiding it removes the handler and then drains the queue once more.
 * Changes to these stores end in UpdateStatusLine, which rebuilds the status text from their
 * counts. BuildControls must run before ApplyLanguage, since the captions need the widgets.
 */
#include "bus_monitor_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextStream>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "bus_facts.h"
#include "monitor_rows.h"
#include "monitor_texts.h"
#include "pcapng_writer.h"
#include "protocol/commands.h"
#include "tarkel_trace.h"

namespace tarkel::monitor {
namespace {

// Column widths in characters of the table's fixed-width font: a time, an
// address, the longest command name, a request with one data byte, a status
// answer, a status decoded, the longest result names, a duration.
constexpr std::array<int, kColumnCount> kColumnChars{12, 4, 19, 26, 45, 40, 16, 8};
// Room for the cell's margins and the header's sort mark, in pixels.
constexpr int kColumnPadding = 14;

// Paints a cell as plain clipped text on its background: one text layout a
// cell, where the style's item painting lays each text out three times
// (size, elision, drawing). With a hundred rows in view and the rows moving
// on every refresh, painting is most of the monitor's cost.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Selection colours win over the model's, for background and text alike. A cell without a
    // background brush is not filled, and one without a foreground brush takes the palette's text
    // colour.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QVariant background = index.data(Qt::BackgroundRole);
        if (selected) {
            painter->fillRect(option.rect, option.palette.highlight());
        } else if (background.canConvert<QBrush>()) {
            painter->fillRect(option.rect, background.value<QBrush>());
        }
        const QVariant foreground = index.data(Qt::ForegroundRole);
        painter->setPen(selected                          ? option.palette.highlightedText().color()
                        : foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color()
                                                          : option.palette.text().color());
        // The margins come off left and right only: a cell 110 pixels wide leaves 102 for its
        // text.
        const QRect text = option.rect.adjusted(kCellMargin, 0, -kCellMargin, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
    }

private:
    static constexpr int kCellMargin = 4;
};

}  // namespace

// The queue and the table get the same capacity. Qt::Window makes this a top-level window even
// when it has a parent. Recording starts in showEvent, not here.
BusMonitorWindow::BusMonitorWindow(QWidget* parent, std::size_t capacity)
    : QWidget(parent, Qt::Window), queue_(capacity), model_(new BusMonitorModel(capacity, this)) {
    setObjectName(QStringLiteral("busMonitor"));
    BuildControls();
    ApplyLanguage();
    refreshTimer_.setInterval(kRefreshMilliseconds);
    connect(&refreshTimer_, &QTimer::timeout, this, &BusMonitorWindow::Refresh);
    resize(1400, 560);
}

// The library holds a pointer to queue_, so the handler must be gone before the members are
// destroyed. The last Refresh still finds its widgets, because child widgets live until the
// QWidget base is destroyed.
BusMonitorWindow::~BusMonitorWindow() { StopRecording(); }

void BusMonitorWindow::BuildControls() {
    addressLabel_ = new QLabel(this);
    addressList_ = new QComboBox(this);
    // Entry 0 carries -1, which MonitorFilter reads as no restriction. Its text stays empty until
    // ApplyLanguage fills it in.
    addressList_->addItem(QString(), -1);
    for (int address = 0; address < bus::kAddressCount; ++address)
        addressList_->addItem(QString::number(address), address);
    commandLabel_ = new QLabel(this);
    commandList_ = new QComboBox(this);
    commandList_->addItem(QString(), -1);
    for (const proto::CommandInfo& info : proto::AllCommands()) {
        // The command byte is the entry's data, so FilterFromLists gets the value that Matches
        // compares, whatever the list's order.
        commandList_->addItem(QString::fromLatin1(info.name), static_cast<int>(proto::ToByte(info.command)));
    }
    resultLabel_ = new QLabel(this);
    resultList_ = new QComboBox(this);
    // The entries follow the table's order, because FilterFromLists uses the list index as an
    // index into ResultChoices.
    for (std::size_t i = 0; i < ResultChoices().size(); ++i) resultList_->addItem(QString(), static_cast<int>(i));
    // Connected only after filling: the first item added to an empty list changes its current
    // index, and the signal would run FilterFromLists before the other lists and view_ exist.
    for (QComboBox* list : {addressList_, commandList_, resultList_}) {
        connect(list, &QComboBox::currentIndexChanged, this, &BusMonitorWindow::FilterFromLists);
    }

    pauseButton_ = new QPushButton(this);
    clearButton_ = new QPushButton(this);
    copyButton_ = new QPushButton(this);
    csvButton_ = new QPushButton(this);
    captureButton_ = new QPushButton(this);
    connect(pauseButton_, &QPushButton::clicked, this, [this] { SetPaused(!paused_); });
    connect(clearButton_, &QPushButton::clicked, this, &BusMonitorWindow::ClearRows);
    connect(copyButton_, &QPushButton::clicked, this, &BusMonitorWindow::CopySelection);
    connect(csvButton_, &QPushButton::clicked, this, &BusMonitorWindow::ChooseCsvFile);
    connect(captureButton_, &QPushButton::clicked, this, &BusMonitorWindow::ChooseCaptureFile);

    view_ = new QTableView(this);
    view_->setModel(model_);
    // setItemDelegate does not take ownership; the view deletes the delegate as its parent.
    view_->setItemDelegate(new CellDelegate(view_));
    // Set before the row height and column widths below, which are measured from this font.
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setWordWrap(false);
    view_->setCornerButtonEnabled(false);
    view_->verticalHeader()->hide();
    // Fixed row heights and column widths: a hundred thousand rows are never measured.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 4);
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view_->horizontalHeader()->setStretchLastSection(true);
    const int charWidth = view_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int column = 0; column < kColumnCount; ++column) {
        // With a digit 8 pixels wide, the first column gets 12 * 8 + 14 = 110 pixels.
        view_->setColumnWidth(column, kColumnChars[column] * charWidth + kColumnPadding);
    }
    auto* copyKey = new QShortcut(QKeySequence::Copy, view_);
    connect(copyKey, &QShortcut::activated, this, &BusMonitorWindow::CopySelection);

    statusLine_ = new QLabel(this);
    statusLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* filters = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{addressLabel_, addressList_, commandLabel_, commandList_,
                                                      resultLabel_, resultList_}) {
        filters->addWidget(w);
    }
    filters->addStretch(1);
    for (QPushButton* button : {pauseButton_, clearButton_, copyButton_, csvButton_, captureButton_}) {
        filters->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(view_, 1);
    layout->addWidget(statusLine_);
}

// Runs from the constructor and again when showEvent or Refresh finds that g_english has changed.
// Item texts are replaced in place, so the chosen entries and their data stay. message_ is stored
// as finished text and keeps the language it was reported in.
void BusMonitorWindow::ApplyLanguage() {
    language_ = g_english.load();
    setWindowTitle(FormatMessage(texts::kTitle));
    addressLabel_->setText(FormatMessage(texts::kFilterAddress));
    commandLabel_->setText(FormatMessage(texts::kFilterCommand));
    resultLabel_->setText(FormatMessage(texts::kFilterResult));
    addressList_->setItemText(0, FormatMessage(texts::kAll));
    commandList_->setItemText(0, FormatMessage(texts::kAll));
    for (std::size_t i = 0; i < ResultChoices().size(); ++i) {
        resultList_->setItemText(static_cast<int>(i), ResultChoiceText(ResultChoices()[i].kind));
    }
    pauseButton_->setText(FormatMessage(paused_ ? texts::kResume : texts::kPause));
    clearButton_->setText(FormatMessage(texts::kClear));
    copyButton_->setText(FormatMessage(texts::kCopy));
    csvButton_->setText(FormatMessage(texts::kSaveCsv));
    captureButton_->setText(FormatMessage(texts::kSaveCapture));
    model_->Retranslate();
    UpdateStatusLine();
}

// The language may have changed while the timer was stopped. Restoring a minimised window also
// comes through here, and StartRecording then returns at once because recording never stopped.
void BusMonitorWindow::showEvent(QShowEvent* event) {
    if (language_ != g_english.load()) ApplyLanguage();
    StartRecording();
    QWidget::showEvent(event);
}

void BusMonitorWindow::hideEvent(QHideEvent* event) {
    // A window system's hide (minimising) leaves the monitor recording; only
    // closing or hiding it stops it.
    if (!event->spontaneous()) StopRecording();
    QWidget::hideEvent(event);
}

// recording_ becomes true only if the library accepts the handler, and StopRecording uses it to
// tell whether there is one to remove. The library is given the address of queue_, which must stay
// valid until then.
void BusMonitorWindow::StartRecording() {
    if (recording_) return;
    recording_ = Tarkel_SetTraceHandler(&TraceQueue::Handler, &queue_) == TARKEL_OK;
    refreshTimer_.start();
}

void BusMonitorWindow::StopRecording() {
    if (!recording_) return;
    // Once this returns the handler runs nowhere, so the queue is complete.
    Tarkel_SetTraceHandler(nullptr, nullptr);
    recording_ = false;
    refreshTimer_.stop();
    // Fetches the records that arrived since the last timer tick; with the timer stopped they
    // would otherwise wait in the queue until the next show.
    Refresh();
}

void BusMonitorWindow::Refresh() {
    if (language_ != g_english.load()) ApplyLanguage();
    // The queue is emptied even while paused, so a long pause does not fill it. The batch's own
    // loss count is added to the running total.
    TraceQueue::Batch batch = queue_.Take();
    lost_ += batch.lost;
    if (paused_) {
        for (capture::TracedCall& call : batch.calls) heldBack_.push_back(std::move(call));
        // The oldest held records are dropped and counted as lost: with a capacity of 1000, 990
        // held and 30 arriving, 20 go and lost_ grows by 20.
        while (heldBack_.size() > model_->Capacity()) {
            heldBack_.pop_front();
            ++lost_;
        }
    } else if (!batch.calls.empty()) {
        QScrollBar* scroll = view_->verticalScrollBar();
        // Read before Append, because added rows move the maximum. A view at the bottom keeps
        // following the newest rows; one scrolled up is left where it is.
        const bool following = scroll->value() == scroll->maximum();
        model_->Append(std::move(batch.calls));
        if (following) view_->scrollToBottom();
    }
    UpdateStatusLine();
}

void BusMonitorWindow::SetPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    pauseButton_->setText(FormatMessage(paused_ ? texts::kResume : texts::kPause));
    if (!paused_ && !heldBack_.empty()) {
        // Held records are older than those still in the queue. Appending them here, before the
        // next Refresh can run on this thread, keeps the table in order of arrival.
        std::vector<capture::TracedCall> held(std::make_move_iterator(heldBack_.begin()),
                                              std::make_move_iterator(heldBack_.end()));
        heldBack_.clear();
        model_->Append(std::move(held));
        view_->scrollToBottom();
    }
    UpdateStatusLine();
}

void BusMonitorWindow::ClearRows() {
    // The batch is thrown away; left in the queue, its records would appear in the emptied table
    // at the next Refresh.
    queue_.Take();
    heldBack_.clear();
    model_->Clear();
    message_.clear();
    UpdateStatusLine();
}

void BusMonitorWindow::SetFilter(const MonitorFilter& filter) {
    // The lists follow, and their change signals come back here with the same filter.
    const QSignalBlocker a(addressList_), c(commandList_), r(resultList_);
    // findData returns -1 for a value that is not in the list, and max turns that into entry 0.
    addressList_->setCurrentIndex(std::max(0, addressList_->findData(filter.address)));
    commandList_->setCurrentIndex(std::max(0, commandList_->findData(filter.command)));
    for (std::size_t i = 0; i < ResultChoices().size(); ++i) {
        if (ResultChoices()[i].kind == filter.result) resultList_->setCurrentIndex(static_cast<int>(i));
    }
    model_->SetFilter(filter);
    view_->scrollToBottom();
    UpdateStatusLine();
}

void BusMonitorWindow::FilterFromLists() {
    MonitorFilter filter;
    filter.address = addressList_->currentData().toInt();
    filter.command = commandList_->currentData().toInt();
    // currentIndex is -1 when nothing is selected; max then picks the first choice, which matches
    // every result.
    filter.result = ResultChoices()[static_cast<std::size_t>(std::max(0, resultList_->currentIndex()))].kind;
    SetFilter(filter);
}

void BusMonitorWindow::CopySelection() {
    QModelIndexList rows = view_->selectionModel()->selectedRows();
    // selectedRows promises no order, so the rows are sorted into table order. Their numbers go
    // straight to CallAt because the view shows model_ without a proxy between.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& row : rows) {
        QStringList cells;
        for (int column = 0; column < kColumnCount; ++column) cells << CellText(model_->CallAt(row.row()), column);
        lines << cells.join(QLatin1Char('\t'));
    }
    // With nothing selected the clipboard keeps its content.
    if (!lines.isEmpty()) QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

bool BusMonitorWindow::SaveCsv(const QString& path) {
    QFile file(path);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    if (written) {
        QTextStream out(&file);
        out << CsvHeader() << '\n';
        // No events are handled inside this loop, so Refresh cannot add or drop rows while they
        // are written.
        for (int row = 0; row < model_->rowCount(); ++row) out << CsvLine(model_->CallAt(row)) << '\n';
        out.flush();
        // Writes are buffered, so a full disk may show only when the buffers are pushed out. The
        // stream and the file are both flushed before success is decided.
        written = out.status() == QTextStream::Ok && file.flush();
    }
    // Read before close, which can reset the error.
    const QString error = file.errorString();
    file.close();
    if (!written) {
        Report(FormatMessage(texts::kNotSaved, (path + QStringLiteral(": ") + error).toUtf8().constData()), true);
        return false;
    }
    Report(FormatMessage(texts::kSaved, model_->rowCount(), path.toUtf8().constData()), false);
    return true;
}

bool BusMonitorWindow::SaveCapture(const QString& path) {
    capture::PcapngWriter writer;
    bool written = writer.Open(QFile::encodeName(path).toStdString());
    for (int row = 0; written && row < model_->rowCount(); ++row) written = writer.Write(model_->CallAt(row));
    // Close comes first in the expression so that it runs even after a failed Open or Write; its
    // own failure fails the save too.
    written = writer.Close() && written;
    if (!written) {
        Report(FormatMessage(texts::kNotSaved, writer.Error().c_str()), true);
        return false;
    }
    Report(FormatMessage(texts::kSaved, model_->rowCount(), path.toUtf8().constData()), false);
    return true;
}

void BusMonitorWindow::ChooseCsvFile() {
    // The dialog runs its own event loop, so the timer keeps adding rows meanwhile. What gets
    // saved are the rows shown once a path is chosen.
    const QString path =
        QFileDialog::getSaveFileName(this, FormatMessage(texts::kSaveCsv), QString(), FormatMessage(texts::kCsvFiles));
    if (!path.isEmpty()) SaveCsv(path);
}

void BusMonitorWindow::ChooseCaptureFile() {
    const QString path = QFileDialog::getSaveFileName(this, FormatMessage(texts::kSaveCapture), QString(),
                                                      FormatMessage(texts::kCaptureFiles));
    if (!path.isEmpty()) SaveCapture(path);
}

void BusMonitorWindow::Report(const QString& message, bool failure) {
    message_ = message;
    // ClearRows empties the message but leaves this flag, so UpdateStatusLine also checks for a
    // message before it colours the line.
    messageIsFailure_ = failure;
    UpdateStatusLine();
}

QString BusMonitorWindow::StatusLine() const { return statusLine_->text(); }

// Optional parts appear only when they apply, for example "12 SHOWN OF 40 KEPT (AT MOST 1000), 3
// WAITING (PAUSED), 5 LOST". The casts give each number the type its placeholder names.
void BusMonitorWindow::UpdateStatusLine() {
    QString line = FormatMessage(texts::kShown, model_->rowCount(), static_cast<int>(model_->Kept()),
                                 static_cast<int>(model_->Capacity()));
    if (paused_) line += FormatMessage(texts::kWaiting, static_cast<int>(heldBack_.size()));
    if (lost_ > 0) line += FormatMessage(texts::kLost, static_cast<unsigned long long>(lost_));
    if (!message_.isEmpty()) line += QStringLiteral("    ") + message_;
    statusLine_->setText(line);
    // A failed save stands out; the style sheet is only touched when that changes.
    const QString style = messageIsFailure_ && !message_.isEmpty() ? QStringLiteral("color: #9C0006;") : QString();
    if (statusLine_->styleSheet() != style) statusLine_->setStyleSheet(style);
}

}  // namespace tarkel::monitor
