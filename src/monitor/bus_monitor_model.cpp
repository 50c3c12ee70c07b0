/*
 * Keeps a bounded ring of traced calls and presents those that pass the filter as table rows. Rows
 * hold serial numbers, not ring positions, so dropping calls from the front leaves the remaining
 * rows valid without renumbering. Append makes room first and then adds, and changes to the rows
 * sit between the begin and end calls through which Qt views keep in step.
 */
#include "bus_monitor_model.h"

#include <QBrush>
#include <QColor>

#include "monitor_rows.h"

namespace tarkel::monitor {
namespace {

// A failed call stands out: dark red on pale red.
const QColor kFailedText(0x9C, 0x00, 0x06);
const QColor kFailedBackground(0xFF, 0xC7, 0xCE);

}  // namespace

BusMonitorModel::BusMonitorModel(std::size_t capacity, QObject* parent)
    : QAbstractTableModel(parent), capacity_(capacity > 0 ? capacity : 1) {}

// With firstSerial_ at 500, a row holding serial 503 is ring_[3]. The row is not range-checked
// here.
const capture::TracedCall& BusMonitorModel::CallAt(int row) const {
    return ring_[static_cast<std::size_t>(shown_[static_cast<std::size_t>(row)] - firstSerial_)];
}

void BusMonitorModel::DropOldest(std::size_t count) {
    count = std::min(count, ring_.size());
    if (count == 0) return;
    const std::uint64_t keptFrom = firstSerial_ + count;
    // Serials in shown_ ascend, so the rows to remove are a prefix, often shorter than count:
    // dropping serials 10 to 12 while shown_ starts 11, 14 removes one row.
    std::size_t rows = 0;
    while (rows < shown_.size() && shown_[rows] < keptFrom) ++rows;
    if (rows > 0) beginRemoveRows({}, 0, static_cast<int>(rows) - 1);
    shown_.erase(shown_.begin(), shown_.begin() + static_cast<std::ptrdiff_t>(rows));
    ring_.erase(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(count));
    firstSerial_ = keptFrom;
    if (rows > 0) endRemoveRows();
}

void BusMonitorModel::Append(std::vector<capture::TracedCall> calls) {
    if (calls.empty()) return;
    // Of a batch larger than the ring only its newest calls can stay; the
    // older ones are counted (serials) but never kept.
    const std::size_t skip = calls.size() > capacity_ ? calls.size() - capacity_ : 0;
    const std::size_t adding = calls.size() - skip;
    DropOldest(ring_.size() + adding > capacity_ ? ring_.size() + adding - capacity_ : 0);
    // Example: capacity 5, serials 10 to 12 kept, 7 calls arriving. Two are skipped, DropOldest(3)
    // moves firstSerial_ to 13, and adding 2 gives the five kept calls serials 15 to 19.
    firstSerial_ += skip;  // with skip > 0 the ring is empty now: firstSerial_ is the next serial

    const std::uint64_t firstNew = firstSerial_ + ring_.size();
    // Matches are collected before anything changes, since beginInsertRows needs the final row
    // range up front and the calls are moved from afterwards.
    std::vector<std::uint64_t> matching;
    for (std::size_t i = skip; i < calls.size(); ++i) {
        if (filter_.Matches(calls[i])) matching.push_back(firstNew + (i - skip));
    }
    const int firstRow = static_cast<int>(shown_.size());
    if (!matching.empty()) beginInsertRows({}, firstRow, firstRow + static_cast<int>(matching.size()) - 1);
    for (std::size_t i = skip; i < calls.size(); ++i) ring_.push_back(std::move(calls[i]));
    shown_.insert(shown_.end(), matching.begin(), matching.end());
    if (!matching.empty()) endInsertRows();
}

void BusMonitorModel::Clear() {
    beginResetModel();
    // Serials continue after a clear instead of restarting, so the next call appended gets the
    // number it would have had anyway.
    firstSerial_ += ring_.size();
    ring_.clear();
    shown_.clear();
    endResetModel();
}

void BusMonitorModel::SetFilter(const MonitorFilter& filter) {
    // An unchanged filter returns early, because a model reset makes views drop their selection.
    if (filter == filter_) return;
    beginResetModel();
    filter_ = filter;
    shown_.clear();
    for (std::size_t i = 0; i < ring_.size(); ++i) {
        if (filter_.Matches(ring_[i])) shown_.push_back(firstSerial_ + i);
    }
    endResetModel();
}

void BusMonitorModel::Retranslate() { emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1); }

int BusMonitorModel::rowCount(const QModelIndex& parent) const {
    // Cells of a table have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int BusMonitorModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant BusMonitorModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const capture::TracedCall& call = CallAt(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:  // the whole text where the column is too narrow
            return CellText(call, index.column());
        case Qt::ForegroundRole: return call.Failed() ? QVariant(QBrush(kFailedText)) : QVariant();
        case Qt::BackgroundRole: return call.Failed() ? QVariant(QBrush(kFailedBackground)) : QVariant();
        default: return {};
    }
}

QVariant BusMonitorModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return ColumnTitle(section);
    // Vertical headers number the shown rows from 1; they are not serials and shift when old rows
    // go.
    return section + 1;
}

}  // namespace tarkel::monitor
