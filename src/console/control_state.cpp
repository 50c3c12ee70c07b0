// The console's initial control state and its click table.
#include <QString>
#include <array>

#include "control_ids.h"
#include "globals.h"
#include "tarkel_demo_dlg.h"

namespace {

namespace ids = tarkel::ids;

// Cycle-test options ticked at start: scan, move to front clamp, eject at
// front; retain is not.
struct StartTick {
    int id;
    bool checked;
};
constexpr std::array<StartTick, 4> kCycleOptionTicks{{
    {ids::CycleOption(0), true},
    {ids::CycleOption(1), true},
    {ids::CycleOption(2), true},
    {ids::CycleOption(3), false},
}};

constexpr int kEjectTimeChoices = 60;      // 0 to 59 seconds
constexpr int kDefaultEjectTimeIndex = 5;  // "5"

}  // namespace

void Ctarkel_demoDlg::InitControlState() {
    // 1. Chinese is checked, whatever the flag holds.
    CheckDlgButton(ids::kChinese, true);
    CheckDlgButton(ids::kEnglish, false);

    // 2, 3. New-address list "00".."0F"; every address box disabled until a
    // device answers a connect.
    for (int n = 0; n < ids::kAddressCount; ++n) {
        m_addressList.InsertString(n, QString::asprintf("%02X", n));
        EnableDlgItem(ids::AddressBox(n), false);
    }
    m_addressList.SetCurSel(0);

    // 4, 5. Eject-time list "0".."59", 5 seconds preselected.
    for (int s = 0; s < kEjectTimeChoices; ++s) {
        m_ejectTimeList.InsertString(s, QString::asprintf("%d", s));
    }
    m_ejectTimeList.SetCurSel(kDefaultEjectTimeIndex);

    // 6. Cycle-test options.
    for (const StartTick& tick : kCycleOptionTicks) CheckDlgButton(tick.id, tick.checked);

    // 7. Counters at zero, rates at 100%.
    for (int row = 0; row < ids::kCycleRowCount; ++row) {
        SetDlgItemText(ids::CycleTotal(row), QStringLiteral("0"));
        SetDlgItemText(ids::CycleSuccess(row), QStringLiteral("0"));
        SetDlgItemText(ids::CycleRate(row), QStringLiteral("100%"));
    }

    // 8. Captions and the barcode action list in the current language.
    ApplyLanguage(g_english.load());
}

// The click table: every push button and radio button with its handler,
// wired once when the console is built.
void Ctarkel_demoDlg::WireClickTable() {
    struct ClickEntry {
        int id;
        void (*handler)(Ctarkel_demoDlg& dialog);
    };
    static constexpr ClickEntry kClickTable[] = {
        {ids::kChinese, [](Ctarkel_demoDlg& d) { d.ApplyLanguage(0); }},
        {ids::kEnglish, [](Ctarkel_demoDlg& d) { d.ApplyLanguage(1); }},
        {ids::kReset, [](Ctarkel_demoDlg& d) { d.OnReset(); }},
        {ids::kMoveToFront, [](Ctarkel_demoDlg& d) { d.OnMoveToFront(); }},
        {ids::kMoveToRear, [](Ctarkel_demoDlg& d) { d.OnMoveToRear(); }},
        {ids::kSetEnterReadPos, [](Ctarkel_demoDlg& d) { d.OnSetEnterReadPos(); }},
        {ids::kEnableEnterCard, [](Ctarkel_demoDlg& d) { d.OnEnableEnterCard(); }},
        {ids::kReadRetainCount, [](Ctarkel_demoDlg& d) { d.OnReadRetainCount(); }},
        {ids::kRecoverDefaults, [](Ctarkel_demoDlg& d) { d.OnRecoverDefaults(); }},
        {ids::kQueryStatus, [](Ctarkel_demoDlg& d) { d.OnQueryStatus(); }},
        {ids::kEjectCard, [](Ctarkel_demoDlg& d) { d.OnEjectCard(); }},
        {ids::kRetainCard, [](Ctarkel_demoDlg& d) { d.OnRetainCard(); }},
        {ids::kSetEnterRearPos, [](Ctarkel_demoDlg& d) { d.OnSetEnterRearPos(); }},
        {ids::kDisableEnterCard, [](Ctarkel_demoDlg& d) { d.OnDisableEnterCard(); }},
        {ids::kClearRetainCount, [](Ctarkel_demoDlg& d) { d.OnClearRetainCount(); }},
        {ids::kMoveToScanPos, [](Ctarkel_demoDlg& d) { d.OnMoveToScanPos(); }},
        {ids::kSetAddress, [](Ctarkel_demoDlg& d) { d.OnSetAddress(); }},
        {ids::kSetEjectTime, [](Ctarkel_demoDlg& d) { d.OnSetEjectTime(); }},
        {ids::kScanSet, [](Ctarkel_demoDlg& d) { d.OnScanSet(); }},
        {ids::kStartTest, [](Ctarkel_demoDlg& d) { d.OnStartTest(); }},
        {ids::kStopTest, [](Ctarkel_demoDlg& d) { d.OnStopTest(); }},
        {ids::kSetEnterPrintPos, [](Ctarkel_demoDlg& d) { d.OnSetEnterPrintPos(); }},
        {ids::kMoveToPrint1Pos, [](Ctarkel_demoDlg& d) { d.OnMoveToPrint1Pos(); }},
        {ids::kMoveToPrint2Pos, [](Ctarkel_demoDlg& d) { d.OnMoveToPrint2Pos(); }},
        {ids::kConnect, [](Ctarkel_demoDlg& d) { d.OnConnect(); }},
        {ids::kDisconnect, [](Ctarkel_demoDlg& d) { d.OnDisconnect(); }},
        {ids::kReload, [](Ctarkel_demoDlg& d) { d.OnReload(); }},
    };
    for (const ClickEntry& entry : kClickTable) {
        ConnectClick(entry.id, [this, handler = entry.handler] { handler(*this); });
    }
}
