// The bus monitor: every device call of the console's library, live, in a
// table with its request and every byte that came back, filterable, and
// savable as CSV or as a capture file for Wireshark.
//
// While the window is shown it is the library's trace handler: records go
// from whichever thread made the call into a TraceQueue, and a timer moves
// them into the table at most 20 times a second, so the bus never waits for
// the window. Closing the window stops recording (minimising it does not);
// the rows stay for the next time it is opened.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <deque>

#include "bus_monitor_model.h"
#include "trace_queue.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace tarkel::monitor {

class BusMonitorWindow : public QWidget {
    Q_OBJECT
public:
    // At most 5 refreshes a second: painting the table is the monitor's
    // cost to the bus on a machine of two cores (bus_monitor_bench).
    static constexpr int kRefreshMilliseconds = 200;

    explicit BusMonitorWindow(QWidget* parent = nullptr, std::size_t capacity = BusMonitorModel::kDefaultCapacity);
    ~BusMonitorWindow() override;

    BusMonitorModel& Model() { return *model_; }
    QTableView& View() { return *view_; }

    // What the refresh timer does: moves the queued records into the table
    // (or, while paused, holds them back).
    void Refresh();
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    // Empties the table and what is held back.
    void ClearRows();
    void SetFilter(const MonitorFilter& filter);
    // The selected rows as tab-separated lines onto the clipboard.
    void CopySelection();
    // Write the rows shown (after the filter); false, with the reason in the
    // status line, when the file cannot be written.
    bool SaveCsv(const QString& path);
    bool SaveCapture(const QString& path);

    bool Recording() const { return recording_; }
    QString StatusLine() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void StartRecording();
    void StopRecording();
    void BuildControls();
    void ApplyLanguage();
    void FilterFromLists();
    void ChooseCsvFile();
    void ChooseCaptureFile();
    void Report(const QString& message, bool failure);
    void UpdateStatusLine();

    TraceQueue queue_;
    BusMonitorModel* model_ = nullptr;
    QTableView* view_ = nullptr;
    QLabel* addressLabel_ = nullptr;
    QLabel* commandLabel_ = nullptr;
    QLabel* resultLabel_ = nullptr;
    QComboBox* addressList_ = nullptr;
    QComboBox* commandList_ = nullptr;
    QComboBox* resultList_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* csvButton_ = nullptr;
    QPushButton* captureButton_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QTimer refreshTimer_;

    bool recording_ = false;
    bool paused_ = false;
    int language_ = -1;                         // the g_english the captions show
    std::deque<capture::TracedCall> heldBack_;  // arrived while paused, at most the capacity
    std::uint64_t lost_ = 0;                    // records the queue or the held-back list dropped
    QString message_;                           // the last save's outcome
    bool messageIsFailure_ = false;
};

}  // namespace tarkel::monitor
