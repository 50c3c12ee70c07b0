/*
 * Operates the console dialog through its own lists and buttons, so the handlers run as they do
 * for an operator. Whether Connect worked is read from the global g_hPort, which BenchConsole also
 * empties at its end.
 */
#include "bench_console.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QString>

#include "bench_report.h"
#include "control_ids.h"
#include "globals.h"

namespace tarkel::bench {
namespace {

void Select(tarkel::ui::DropDownList& list, const QString& text, const char* what) {
    for (int index = 0; index < list.GetCount(); ++index) {
        // The text must match an entry exactly; the first match is selected.
        if (list.GetLBText(index) == text) {
            list.SetCurSel(index);
            return;
        }
    }
    Fail(std::string(what) + " " + text.toStdString() + " is not in its list");
}

}  // namespace

void ClickButton(Ctarkel_demoDlg& dialog, int id) {
    // The cast gives null for a missing control as well as for one that is no button, so one check
    // covers both.
    auto* button = qobject_cast<QAbstractButton*>(dialog.Control(id));
    if (button == nullptr || !button->isEnabled()) Fail("button " + std::to_string(id) + " cannot be pressed");
    button->click();
}

void ConnectConsole(Ctarkel_demoDlg& dialog, const std::string& port, int baud) {
    Select(dialog.m_portList, QString::fromStdString(port), "port");
    Select(dialog.m_baudList, QString::number(baud), "baud rate");
    ClickButton(dialog, ids::kConnect);
    if (g_hPort.load() == nullptr) Fail("Connect did not open " + port);
}

int TickedAddressCount(const Ctarkel_demoDlg& dialog) {
    int ticked = 0;
    for (int address = 0; address < ids::kAddressCount; ++address) {
        if (dialog.IsDlgButtonChecked(ids::AddressBox(address))) ++ticked;
    }
    return ticked;
}

BenchConsole::BenchConsole() : dialog_(std::make_unique<Ctarkel_demoDlg>()) {
    dialog_->show();
    // Lets the events queued by show() run before anything is measured.
    QCoreApplication::processEvents();
}

BenchConsole::~BenchConsole() {
    dialog_.reset();
    // The exchange clears the global while reading it, so no closed handle stays behind there.
    if (TARKEL_HANDLE port = g_hPort.exchange(nullptr)) Tarkel_CommClose(port);
}

}  // namespace tarkel::bench
