// The console on the real device library against the bus simulator, as the
// end-to-end tests run it: a port directory and a state folder of the test's
// own (TARKEL_PORT_DIR, XDG_STATE_HOME, put back when the fixture goes), the
// simulator on a pseudo-terminal, and the console dialog as the application
// shows it. One fixture per test program; its steps are apart, so that a
// test can put something between them (ser2net in front of the simulator,
// the engine's pause divisor before the console is made).
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "bus_simulator.h"
#include "sim_options.h"
#include "tarkel_demo_dlg.h"
#include "test_support.h"

namespace tarkel::test {

class ConsoleOnSimulator {
public:
    // Makes the folders and points the library at them.
    ConsoleOnSimulator();
    ~ConsoleOnSimulator();
    ConsoleOnSimulator(const ConsoleOnSimulator&) = delete;
    ConsoleOnSimulator& operator=(const ConsoleOnSimulator&) = delete;

    // False when the temporary folder could not be made.
    bool ready() const { return dir_.isValid(); }
    // The port directory, where the simulator publishes COMn and the console looks.
    QString portDir() const;

    // Starts the simulator, publishing its line in the port directory (with
    // options.line.comNumber 0 it publishes nothing).
    void startSimulator(sim::SimOptions options);
    // Makes the console and shows it (OnInitDialog: the library's log on,
    // the port discovery).
    void openConsole();
    // The console gone, and a port it left open closed before its line goes away.
    void closeConsole();
    // closeConsole(), then the simulator stopped (its link removed).
    void close();

    sim::BusSimulator& simulator() { return sim_; }
    Ctarkel_demoDlg& dialog() { return *dialog_; }
    const Ctarkel_demoDlg& dialog() const { return *dialog_; }

    // The console actions (console_actions.h) on this console.
    void click(int id);
    QStringList logLines() const;
    QStringList linesOfPress(int id);
    // The port list's entries.
    QStringList listedPorts() const;
    // Selects `port` in the port list and presses Connect.
    void connect(const QString& port);

private:
    QTemporaryDir dir_;
    ScopedEnv portDirEnv_;
    ScopedEnv stateEnv_;
    sim::BusSimulator sim_;
    std::unique_ptr<Ctarkel_demoDlg> dialog_;
};

}  // namespace tarkel::test
