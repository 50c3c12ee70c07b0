// The bus monitor's table: a bounded ring of traced calls (the oldest goes
// when a new one would exceed the capacity) and, of those, the rows that pass
// the filter, oldest first. Rows come and go in batches, so a view only
// lays out what changed.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <deque>
#include <vector>

#include "monitor_filter.h"
#include "traced_call.h"

namespace tarkel::monitor {

class BusMonitorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr std::size_t kDefaultCapacity = 100'000;

    explicit BusMonitorModel(std::size_t capacity = kDefaultCapacity, QObject* parent = nullptr);

    // Adds calls at the end, oldest first.
    void Append(std::vector<capture::TracedCall> calls);
    void Clear();
    void SetFilter(const MonitorFilter& filter);
    const MonitorFilter& Filter() const { return filter_; }

    std::size_t Capacity() const { return capacity_; }
    std::size_t Kept() const { return ring_.size(); }
    // The call shown in row (0 <= row < rowCount()).
    const capture::TracedCall& CallAt(int row) const;

    // Headers follow the language: call after a switch.
    void Retranslate();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void DropOldest(std::size_t count);

    const std::size_t capacity_;
    MonitorFilter filter_;
    std::deque<capture::TracedCall> ring_;
    std::uint64_t firstSerial_ = 0;    // serial number of ring_.front()
    std::deque<std::uint64_t> shown_;  // serials of the rows, ascending
};

}  // namespace tarkel::monitor
