/*
 * Puts the console dialog and the bus simulator on one temporary port directory and drives the
 * dialog as a user would. The actions dereference dialog_, so they need openConsole() first and
 * end with closeConsole(). Teardown runs dialog, port handle, simulator.
 */
#include "console_on_simulator.h"

#include <QCoreApplication>
#include <QTest>

#include "console_actions.h"
#include "control_ids.h"
#include "globals.h"
#include "tarkel_dll.h"

namespace tarkel::test {

// The library finds COMn in the port directory and writes its trace log
// below the state folder; both go with the temporary folder.
ConsoleOnSimulator::ConsoleOnSimulator()
    : portDirEnv_("TARKEL_PORT_DIR", dir_.filePath(QStringLiteral("ports")).toStdString()),
      stateEnv_("XDG_STATE_HOME", dir_.filePath(QStringLiteral("state")).toStdString()) {}

ConsoleOnSimulator::~ConsoleOnSimulator() { close(); }

QString ConsoleOnSimulator::portDir() const { return dir_.filePath(QStringLiteral("ports")); }

void ConsoleOnSimulator::startSimulator(sim::SimOptions options) {
    // Replaces whatever portDir the caller set; options is a copy, so the caller's stays
    // unchanged.
    options.line.portDir = portDir().toStdString();
    sim_.Start(options);
}

void ConsoleOnSimulator::openConsole() {
    dialog_ = std::make_unique<Ctarkel_demoDlg>();
    dialog_->show();
    QCoreApplication::processEvents();
}

void ConsoleOnSimulator::closeConsole() {
    dialog_.reset();
    // The exchange empties g_hPort as it takes the handle, so the destructor's close() after an
    // explicit one finds null and closes nothing twice.
    if (TARKEL_HANDLE port = g_hPort.exchange(nullptr)) Tarkel_CommClose(port);
}

void ConsoleOnSimulator::close() {
    closeConsole();
    sim_.Stop();
}

void ConsoleOnSimulator::click(int id) { ClickEnabled(*dialog_, id); }

QStringList ConsoleOnSimulator::logLines() const { return LogLines(*dialog_); }

QStringList ConsoleOnSimulator::linesOfPress(int id) { return LinesOfPress(*dialog_, id); }

QStringList ConsoleOnSimulator::listedPorts() const {
    QStringList ports;
    for (int i = 0; i < dialog_->m_portList.GetCount(); ++i) ports << dialog_->m_portList.GetLBText(i);
    return ports;
}

void ConsoleOnSimulator::connect(const QString& port) {
    const QStringList ports = listedPorts();
    // A failed check returns from connect() alone, before the click; the calling test runs on.
    QVERIFY2(ports.contains(port), qPrintable(port + " is not in the list: " + ports.join(' ')));
    // listedPorts() keeps list order, so with COM3, COM7 the index for COM7 is 1.
    dialog_->m_portList.SetCurSel(static_cast<int>(ports.indexOf(port)));
    click(ids::kConnect);
}

}  // namespace tarkel::test
