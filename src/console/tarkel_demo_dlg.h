// The console: one dialog on layout 102 with every control of the bench tool.
// Its handlers are spread over files by concern:
//   tarkel_demo_dlg.cpp   construction, OnInitDialog, system menu, painting, closing
//   control_state.cpp     InitControlState and the click table
//   captions.cpp          ApplyLanguage and the caption table
//   event_log.cpp         AppendLog
//   connection.cpp        RefreshPortList, OnConnect, OnDisconnect, OnReload,
//                         following the ports of the machine, the port-gone line
//   device_commands.cpp   the per-address command buttons
//   barcode.cpp           OnScanSet
//   status.cpp            OnQueryStatus, ShowStatus
//   cycle/cycle_test.cpp  OnStartTest, OnStopTest, ShutdownCycleTest, CycleTestThread
#pragma once

#include <QIcon>
#include <atomic>
#include <memory>

#include "control_layer.h"
#include "tarkel_dll.h"

class EventLog;
struct CycleTestState;
namespace tarkel {
class PortWatch;
}

class Ctarkel_demoDlg : public tarkel::ui::DialogBase {
    Q_OBJECT
public:
    explicit Ctarkel_demoDlg(QWidget* parent = nullptr);
    ~Ctarkel_demoDlg() override;

    // --- window-level behaviour ---
    void DoDataExchange();
    virtual bool OnInitDialog();
    void OnSysCommand(unsigned command, quintptr parameter);
    QIcon OnQueryDragIcon() const { return m_icon; }

    // --- initial state and language ---
    void InitControlState();
    void ApplyLanguage(int flag);

    // --- event log (any thread) ---
    void AppendLog(const QString& message);

    // --- connection ---
    void RefreshPortList();
    void OnConnect();
    void OnDisconnect();
    void OnReload();
    // The ports of the machine changed: while disconnected the discovery runs
    // again, keeping the chosen port (also across a short absence) and baud
    // rate; while connected it waits for the disconnect.
    void FollowPortChanges();
    // After the log line of a call (any thread): while connected, the first
    // "port gone" of an outage adds a line saying so.
    void NotePortResult(int result);

    // --- per-address device commands ---
    void OnReset();
    void OnMoveToFront();
    void OnMoveToRear();
    void OnSetEnterReadPos();
    void OnEnableEnterCard();
    void OnReadRetainCount();
    void OnRecoverDefaults();
    void OnEjectCard();
    void OnRetainCard();
    void OnSetEnterRearPos();
    void OnDisableEnterCard();
    void OnClearRetainCount();
    void OnMoveToScanPos();
    void OnSetAddress();
    void OnSetEjectTime();
    void OnSetEnterPrintPos();
    void OnMoveToPrint1Pos();
    void OnMoveToPrint2Pos();

    // --- barcode and status ---
    void OnScanSet();
    void OnQueryStatus();
    void ShowStatus(const StatusBlock& block);  // any thread

    // --- cycle test ---
    void OnStartTest();
    void OnStopTest();

    // Members, in declaration order.
    QIcon m_icon;
    tarkel::ui::DropDownList m_portList;
    tarkel::ui::DropDownList m_baudList;
    tarkel::ui::DropDownList m_addressList;
    tarkel::ui::DropDownList m_ejectTimeList;
    tarkel::ui::DropDownList m_barcodeModeList;

protected:
    void done(int result) override;  // every way of closing ends here
    void showEvent(QShowEvent* event) override;

private:
    void WireClickTable();
    // Stops a running cycle test and waits for its worker without blocking
    // the event handling the worker may be waiting on (cycle/cycle_test.cpp).
    void ShutdownCycleTest();

    std::unique_ptr<EventLog> log_;
    std::unique_ptr<CycleTestState> cycleTest_;
    std::unique_ptr<tarkel::PortWatch> portWatch_;
    bool portsChangedWhileConnected_ = false;
    // The chosen port while it is away, and the port shown instead: if that
    // is still the selection when the chosen one comes back, it is chosen again.
    QString portAway_;
    QString portInstead_;
    std::atomic<bool> portGone_{false};  // the current outage has been logged
    bool initialised_ = false;
};

// Entry routine of the cycle-test worker thread; returns 0.
unsigned CycleTestThread(Ctarkel_demoDlg* dialog);
