// The connection group: port discovery, Connect, Disconnect and Reload, the
// port list following the machine's ports, and the line for a port that went
// away. These handlers alone write g_hPort and g_foundAddress and unlock
// address boxes.
#include <QByteArray>
#include <QString>
#include <cstring>

#include "bus_facts.h"
#include "connect_messages.h"
#include "control_ids.h"
#include "device_text.h"
#include "globals.h"
#include "message.h"
#include "port_names.h"
#include "port_url.h"
#include "tarkel_demo_dlg.h"
#include "tarkel_trace.h"

namespace {

using tarkel::MessagePair;
namespace ids = tarkel::ids;

using tarkel::kDeviceConnected;
using tarkel::kNoDeviceAnswered;
using tarkel::kPortGone;

// Exists in Chinese only and is logged as it is in both languages.
const MessagePair kPortOpenFailed{"端口打开失败", "端口打开失败"};
const MessagePair kDisconnected{"DISCONNECT SUCCESS", "设备断开成功"};
const MessagePair kDisconnectFailed{"DISCONNECT FAILED", "设备断开失败"};

QString SelectedText(const tarkel::ui::DropDownList& list) {
    const int selected = list.GetCurSel();
    return selected >= 0 ? list.GetLBText(selected) : QString();
}

// Selects the entry with this text; false when there is none.
bool SelectText(tarkel::ui::DropDownList& list, const QString& text) {
    for (int i = 0; i < list.GetCount(); ++i) {
        if (list.GetLBText(i) != text) continue;
        list.SetCurSel(i);
        return true;
    }
    return false;
}

// Results that came back over the line (an answer, a refusal, silence or a
// garbled answer): the port is there. Anything else says nothing about it.
bool PortAnswered(int result) {
    return result == TARKEL_OK || result == TARKEL_ERR_NO_ANSWER || result == TARKEL_ERR_BAD_FRAME ||
           result >= TARKEL_ERR_DEVICE;
}

// Resets one address as the connection probe; on an answer the address is
// unlocked, ticked and logged with its firmware version.
void ProbeAddress(Ctarkel_demoDlg& dialog, int address) {
    char version[TARKEL_VERSION_SIZE];
    std::memset(version, 0, sizeof version);
    if (Tarkel_Reset(g_hPort.load(), address, version, g_reply) != 0) return;
    g_foundAddress = static_cast<std::uint8_t>(address);
    dialog.EnableDlgItem(ids::AddressBox(address), true);
    dialog.CheckDlgButton(ids::AddressBox(address), true);
    const QByteArray versionText = tarkel::DecodeDeviceText(version, sizeof version).toUtf8();
    dialog.AppendLog(tarkel::FormatMessage(kDeviceConnected, address, versionText.constData()));
}

// Takes the handle out of g_hPort before closing it, so no reader of g_hPort
// can pick up a handle that is being closed.
int ClosePort() { return Tarkel_CommClose(g_hPort.exchange(nullptr)); }

void ShowConnected(Ctarkel_demoDlg& dialog, bool connected) {
    dialog.EnableDlgItem(ids::kConnect, !connected);
    dialog.EnableDlgItem(ids::kDisconnect, connected);
    dialog.EnableDlgItem(ids::kReload, !connected);
}

}  // namespace

// A local port is listed when it opens (and is closed at once); a network
// entry is listed from its link or map line alone: opening it would reach the
// device server, which may hand the line over from whoever holds it (a runner
// beside the console) and may keep the window waiting for the open's bound.
// Connect is the first open of a network port.
void Ctarkel_demoDlg::RefreshPortList() {
    m_portList.ResetContent();
    for (unsigned number = 1; number <= tarkel::bus::kLastConsolePort; ++number) {
        const QString name = QString::asprintf("COM%u", number);
        if (tarkel::bus::ComNetworkUrl(number)) {
            m_portList.InsertString(m_portList.GetCount(), name);
            continue;
        }
        TARKEL_HANDLE probe = Tarkel_CommOpen(name.toLatin1().constData());
        if (probe == nullptr) continue;
        m_portList.InsertString(m_portList.GetCount(), name);
        Tarkel_CommClose(probe);
    }
    if (m_portList.GetCount() > 0) m_portList.SetCurSel(0);

    // The bus's rates up to the console's fastest, 9600 (the library's default) preset.
    m_baudList.ResetContent();
    int preset = -1;
    for (int rate : tarkel::bus::kBaudRates) {
        if (rate > tarkel::bus::kFastestConsoleBaud) break;
        if (rate == TARKEL_DEFAULT_BAUD) preset = m_baudList.GetCount();
        m_baudList.InsertString(m_baudList.GetCount(), QString::number(rate));
    }
    m_baudList.SetCurSel(preset);
}

void Ctarkel_demoDlg::OnConnect() {
    const QByteArray portName = SelectedText(m_portList).toLatin1();
    const int baud = SelectedText(m_baudList).toInt();
    portGone_ = false;  // a new handle, a new port
    g_hPort.store(Tarkel_CommOpenWithBaud(portName.constData(), baud));
    if (g_hPort.load() == nullptr) {
        AppendLog(tarkel::FormatMessage(kPortOpenFailed));
        // The library keeps the reason on this thread, the one that opened.
        char reason[512] = {};
        const int code = Tarkel_GetOpenError(reason, sizeof reason, nullptr);
        if (code != TARKEL_OPEN_OK) {
            const char* kind = tarkel::PickFormat(tarkel::OpenFailureKind(code));
            AppendLog(tarkel::FormatMessage(tarkel::kOpenFailedBecause, kind, reason));
        }
        return;
    }
    for (int address = 0; address < ids::kAddressCount; ++address) ProbeAddress(*this, address);

    if (g_foundAddress == kNoAddressFound) {
        AppendLog(tarkel::FormatMessage(kNoDeviceAnswered));
        ClosePort();
        return;
    }
    ShowConnected(*this, true);
}

void Ctarkel_demoDlg::OnDisconnect() {
    const int closeResult = ClosePort();
    AppendLog(tarkel::FormatMessage(closeResult == 0 ? kDisconnected : kDisconnectFailed));
    g_foundAddress = kNoAddressFound;
    for (int address = 0; address < ids::kAddressCount; ++address) {
        const int box = ids::AddressBox(address);
        if (IsDlgButtonChecked(box)) CheckDlgButton(box, false);
        EnableDlgItem(box, false);
    }
    ShowConnected(*this, false);
    if (portsChangedWhileConnected_) FollowPortChanges();
}

void Ctarkel_demoDlg::OnReload() { RefreshPortList(); }

void Ctarkel_demoDlg::FollowPortChanges() {
    if (g_hPort.load() != nullptr) {
        portsChangedWhileConnected_ = true;
        return;
    }
    portsChangedWhileConnected_ = false;
    QString port = SelectedText(m_portList);
    // An adapter that dropped out and came back is chosen again, unless the
    // operator has chosen another port meanwhile.
    if (!portAway_.isEmpty() && port == portInstead_) port = portAway_;
    const QString baud = SelectedText(m_baudList);
    RefreshPortList();
    if (SelectText(m_portList, port) || port.isEmpty()) {
        portAway_.clear();
    } else {
        portAway_ = port;  // the discovery's choice, the first port, stands in
        portInstead_ = SelectedText(m_portList);
    }
    SelectText(m_baudList, baud);
}

void Ctarkel_demoDlg::NotePortResult(int result) {
    if (PortAnswered(result)) {
        portGone_ = false;
        return;
    }
    // A call that a Disconnect cut short finds g_hPort already cleared.
    if (result != TARKEL_ERR_PORT_GONE || g_hPort.load() == nullptr) return;
    if (!portGone_.exchange(true)) AppendLog(tarkel::FormatMessage(kPortGone));
}
