// The per-address command buttons. Every button but the factory reset sends
// one library call to each ticked address and logs one line per address; the
// buttons differ only in the row of kCommands that drives the walk.
#include <QString>
#include <algorithm>
#include <iterator>
#include <variant>

#include "command_walk.h"
#include "control_ids.h"
#include "device_text.h"
#include "globals.h"
#include "message.h"
#include "tarkel_demo_dlg.h"

namespace {

using tarkel::MessagePair;
namespace ids = tarkel::ids;

// The value a message shows after the address, if any.
using ShownValue = std::variant<std::monostate, int, QString>;

// What one call hands back to RunCommand: result picks the failure or success message, and shown
// fills the placeholder after the address.
struct CallOutcome {
    int result;  // the library's result: 0 success, anything else failure
    ShownValue shown;
};

// State shared by the calls of one press.
struct WalkState {
    // One byte wide, so the count a press can show ranges from 0 to 255.
    unsigned char retainCount = 0;  // cleared once per press, not per address
};

using CommandCall = CallOutcome (*)(Ctarkel_demoDlg& dialog, TARKEL_HANDLE port, int address, WalkState& walk);

// Ties a button to its call and its two messages. The first placeholder of a message is the
// address; a second one must match the type the call puts in shown, %d for an int and %s for a
// QString, in both languages.
struct DeviceCommand {
    // Must be unique in the table, since RunCommand takes the first row that matches.
    int id;
    // A plain function pointer, to which only lambdas without captures convert. Whatever a call
    // needs beyond its constants therefore has to come in through the parameters.
    CommandCall call;
    MessagePair failure;
    MessagePair success;
};

// One entry per button, in the order of the command area.
constexpr DeviceCommand kCommands[] = {
    {ids::kReset,
     [](Ctarkel_demoDlg&, TARKEL_HANDLE port, int address, WalkState&) -> CallOutcome {
         // Zero-filled, so the decoding below reads defined bytes even if the call writes nothing.
         char version[TARKEL_VERSION_SIZE] = {};
         const int result = Tarkel_Reset(port, address, version, g_reply);
         // The version is decoded whatever the result was, but only the success message has a %s
         // to show it.
         return {result, tarkel::DecodeDeviceText(version, sizeof version)};
     },
     {"ADDRESS: %d RESET FAILED", "地址为：%d 复位失败"},
     {"ADDRESS: %d RESET SUCCESS, VERSION: %s", "地址为：%d 复位成功，版本号为：%s"}},
    {ids::kMoveToFront,
     [](Ctarkel_demoDlg&, TARKEL_HANDLE port, int address, WalkState&) -> CallOutcome {
         // The empty braces leave shown as monostate, so FormatLine passes the address alone,
         // matching messages with a single %d.
         return {Tarkel_EjectCardFront(port, address, g_reply), {}};
     },
     {"ADDRESS: %d MOVE TO FRONT POSITION FAILED", "地址为：%d 移动到前端夹卡位置失败"},
     {"ADDRESS: %d MOVE TO FRONT POSITION SUCCESS", "地址为：%d 移动到前端夹卡位置成功"}},
    {ids::kMoveToRear,
     [](Ctarkel_demoDlg&, TARKEL_HANDLE port, int address, WalkState&) -> CallOutcome {
         return {Tarkel_CaptureCardBack(port, address, g_reply), {}};
     },
     {"ADDRESS: %d MOVE TO REAR POSITION FAILED", "地址为：%d 移动到后端夹卡位置失败"},
     {"ADDRESS: %d MOVE TO REAR POSITION SUCCESS", "地址为：%d 移动到后端夹卡位置成功"}},
    {ids::kSetEnterReadPos,
     [](Ctarkel_demoDlg&, TARKEL_HANDLE port, int address, WalkState&) -> CallOutcome {
         // The read, rear and print entry buttons share this library call and differ only in the
         // TARKEL_TERM_ constant.
         return {Tarkel_SetCardTerminationPos(port, address, TARKEL_TERM_READ, g_reply), {}};
     },
     {"ADDRESS: %d SET ENTER CARD TO READ POSITION FAILED", "地址为：%d 设置进卡到读卡位置失败"},
     {"ADDRESS: %d SET ENTER CARD TO READ POSITION SUCCESS", "地址为：%d 设置进卡到读卡位置成功"}},
    {ids::kEnableEnterCard,
     [](Ctarkel_demoDlg&, TARKEL_HANDLE port, int address, WalkState&) -> CallOutcome {
         // Counterpart of the kDisableEnterCard row, which makes the same call with
         // TARKEL_ENTRY_FORBID.
         return {Tarkel_EnableWork(port, address, TARKEL_ENTRY_ALLOW, g_reply), {}};
     },
     {"ADDRESS: %d SET ENABLE ENTER CARD FAILED", "地址为：%d 设置前端允许进卡失败"},
     {"ADDRESS: %d SET ENABLE ENTER CARD SUCCESS", "地址为：%d 设置前端允许进卡成功"}},
    {ids::kReadRetainCount,
     [](Ctarkel_demoDlg&, TARKEL_HANDLE port, int address, WalkState& walk) -> CallOutcome {
         // The count goes into the press's shared WalkState, so a call that leaves it untouched
         // returns the value from the address before.
         const int result = Tarkel_ReadRecycleCount(port, address, &walk.retainCount, g_reply);
         // The cast makes the byte an int, the alternative that FormatLine prints through %d.
         return {result, static_cast<int>(walk.retainCount)};
     },
     {"ADDRESS: %d READ RETAIN CARD COUNT FAILED", "地址为：%d 获取回收计数失败"},
     {"ADDRESS: %d READ RETAIN CARD COUNT: %d", "地址为：%d 获取回收计数成功，计数：%d"}},
    {ids::kEjectCard,
     [](Ctarkel_demoDlg&, TARKEL_HANDLE port, int address, WalkState&) -> CallOutcome {
         return {Tarkel_EjectCardOut(port, address, g_reply), {}};
     },
     {"ADDRESS: %d EJECT CARD FAILED", "地址为：%d 前端弹出失败"},
     {"ADDRESS: %d EJECT CARD SUCCESS", "地址为：%d 前端弹出成功"}},
    {ids::kRetainCard,
     [](Ctarkel_demoDlg&, TARKEL_HANDLE port, int address, WalkState&) -> CallOutcome {
         return {Tarkel_CaptureCardOut(port, address, g_reply), {}};
     },
     {"ADDRESS: %d RETAIN CARD FAILED", "地址为：%d 移动到回收箱失败"},
     {"ADDRESS: %d RETAIN CARD SUCCESS", "地址为：%d 移动到回收箱成功"}},
    {ids::kSetEnterRearPos,
     [](Ctarkel_demoDlg&, TARKEL_HANDLE port, int address, WalkState&) -> CallOutcome {
         return {Tarkel_SetCardTerminationPos(port, address, TARKEL_TERM_REAR, g_reply), {}};
     },
     {"ADDRESS: %d SET ENTER CARD TO REAR POSITION FAILED", "地址为：%d 设置进卡到后端夹卡位置失败"},
     {"ADDRESS: %d SET ENTER CARD TO REAR POSITION SUCCESS", "地址为：%d 设置进卡到后端夹卡位置成功"}},
    {ids::kDisableEnterCard,
     [](Ctarkel_demoDlg&, TARKEL_HANDLE port, int address, WalkState&) -> CallOutcome {
         return {Tarkel_EnableWork(port, address, TARKEL_ENTRY_FORBID, g_reply), {}};
     },
     {"ADDRESS: %d SET DISABLE ENTER CARD FAILED", "地址为：%d 设置前端禁止进卡失败"},
     {"ADDRESS: %d SET DISABLE ENTER CARD SUCCESS", "地址为：%d 设置前端禁止进卡成功"}},
    {ids::kClearRetainCount,
     [](Ctarkel_demoDlg&, TARKEL_HANDLE port, int address, WalkState&) -> CallOutcome {
         return {Tarkel_ClearRecycleCount(port, address, g_reply), {}};
     },
     {"ADDRESS: %d CLEAR RETAIN COUNT FAILED", "地址为：%d 清空回收计数失败"},
     {"ADDRESS: %d CLEAR RETAIN COUNT SUCCESS", "地址为：%d 清空回收计数成功"}},
    {ids::kMoveToScanPos,
     [](Ctarkel_demoDlg&, TARKEL_HANDLE port, int address, WalkState&) -> CallOutcome {
         // Tarkel_MoveCard takes no g_reply, unlike the other library calls in this table. The two
         // print-position rows use it the same way with their own targets.
         return {Tarkel_MoveCard(port, address, TARKEL_MOVE_SCAN), {}};
     },
     {"ADDRESS: %d MOVE TO SACN POSITION FAILED", "地址为：%d 移动到扫描位置失败"},
     {"ADDRESS: %d MOVE TO SACN POSITION SUCCESS", "地址为：%d 移动到扫描位置成功"}},
    {ids::kSetAddress,
     // The list is read for the call and read again for the message.
     [](Ctarkel_demoDlg& dialog, TARKEL_HANDLE port, int address, WalkState&) -> CallOutcome {
         // The list's selected index is itself the new address, while address says which device is
         // told. With device 2 ticked and index 5 selected, the line reads "ADDRESS: 2 SET MACHINE
         // ADDRESS: 5 SUCCESS".
         const int result = Tarkel_SetMacAddr(port, address, dialog.m_addressList.GetCurSel(), g_reply);
         return {result, dialog.m_addressList.GetCurSel()};
     },
     {"ADDRESS: %d SET MACHINE ADDRESS: %d FAILED", "地址为：%d 设置设备地址为：%d 失败"},
     {"ADDRESS: %d SET MACHINE ADDRESS: %d SUCCESS", "地址为：%d 设置设备地址为：%d 成功"}},
    {ids::kSetEjectTime,
     [](Ctarkel_demoDlg& dialog, TARKEL_HANDLE port, int address, WalkState&) -> CallOutcome {
         // The selected index is sent as the time and logged as seconds, so index 10 shows as 10s.
         // Entries must stay in order from 0 for the list to agree with what is sent.
         const int result = Tarkel_SetAutoEjectTime(port, address, dialog.m_ejectTimeList.GetCurSel(), g_reply);
         return {result, dialog.m_ejectTimeList.GetCurSel()};
     },
     {"ADDRESS: %d SET AUTO EJECT CARD TIME: %ds FAILED", "地址为：%d 设置自动弹卡时间为：%d秒 失败"},
     {"ADDRESS: %d SET AUTO EJECT CARD TIME: %ds SUCCESS", "地址为：%d 设置自动弹卡时间为：%d秒 成功"}},
    {ids::kSetEnterPrintPos,
     [](Ctarkel_demoDlg&, TARKEL_HANDLE port, int address, WalkState&) -> CallOutcome {
         return {Tarkel_SetCardTerminationPos(port, address, TARKEL_TERM_PRINT, g_reply), {}};
     },
     {"ADDRESS: %d SET ENTER CARD TO PRINT POSITION FAILED", "地址为：%d 设置进卡到打印位置失败"},
     {"ADDRESS: %d SET ENTER CARD TO PRINT POSITION SUCCESS", "地址为：%d 设置进卡到打印位置成功"}},
    {ids::kMoveToPrint1Pos,
     [](Ctarkel_demoDlg&, TARKEL_HANDLE port, int address, WalkState&) -> CallOutcome {
         return {Tarkel_MoveCard(port, address, TARKEL_MOVE_PRINT1), {}};
     },
     {"ADDRESS: %d MOVE TO PRINT1 POSITION FAILED", "地址为：%d 移动到打印1位置失败"},
     {"ADDRESS: %d MOVE TO PRINT1 POSITION SUCCESS", "地址为：%d 移动到打印1位置成功"}},
    {ids::kMoveToPrint2Pos,
     [](Ctarkel_demoDlg&, TARKEL_HANDLE port, int address, WalkState&) -> CallOutcome {
         return {Tarkel_MoveCard(port, address, TARKEL_MOVE_PRINT2), {}};
     },
     {"ADDRESS: %d MOVE TO PRINT2 POSITION FAILED", "地址为：%d 移动到打印2位置失败"},
     {"ADDRESS: %d MOVE TO PRINT2 POSITION SUCCESS", "地址为：%d 移动到打印2位置成功"}},
};

// The factory reset is no walk: one call at address 0, one line without an address.
const MessagePair kRecoverFailed{"RECOVER DEFAULT SETTING FAILED", "恢复出厂设置失败"};
const MessagePair kRecoverSucceeded{"RECOVER DEFAULT SETTING SUCCESS", "恢复出厂设置成功"};

// Merges several lambdas into one callable for std::visit. The using declaration brings every
// base's operator() into one overload set; without it the call would be ambiguous between the
// bases.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out for the compilers that cannot deduce an aggregate's arguments
// yet (clang before 17, which clang-tidy 14 is).
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Builds the log line with as many arguments as the outcome has values: the address alone, or the
// address and an int or a text. std::visit needs the same return type from all three branches. The
// bytes from toUtf8() live until the end of the full expression, so the pointer stays valid during
// FormatMessage.
QString FormatLine(const MessagePair& message, int address, const ShownValue& shown) {
    return std::visit(
        Overloaded{
            [&](std::monostate) { return tarkel::FormatMessage(message, address); },
            [&](int value) { return tarkel::FormatMessage(message, address, value); },
            [&](const QString& text) { return tarkel::FormatMessage(message, address, text.toUtf8().constData()); },
        },
        shown);
}

// Looks up the button's row and, for each ticked address in turn, makes the call, logs its line
// and notes the result. A failure does not end the walk here; the next address is still handled by
// the same steps.
void RunCommand(Ctarkel_demoDlg& dialog, int buttonId) {
    const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                      [buttonId](const DeviceCommand& c) { return c.id == buttonId; });
    // An id without a row does nothing: no call is made and no line is logged.
    if (command == std::end(kCommands)) return;
    // Declared outside the lambda so that it lasts for the whole press; the lambda captures it by
    // reference.
    WalkState walk;
    tarkel::ForEachTickedAddress(dialog, [&](int address) {
        // The port handle is loaded anew for each address, so a change made during the walk
        // applies from the next call on.
        const CallOutcome outcome = command->call(dialog, g_hPort.load(), address, walk);
        // Any nonzero result, negative or positive, selects the failure message.
        dialog.AppendLog(FormatLine(outcome.result != 0 ? command->failure : command->success, address, outcome.shown));
        // Comes after the address's own line, so whatever the dialog logs about the port follows
        // it. DialogCycleHost::AppendLog keeps the same order.
        dialog.NotePortResult(outcome.result);
    });
}

}  // namespace

// Each of these handlers only names its row. A new per-address button needs an id, a row in
// kCommands and a handler here; without the row, RunCommand returns silently.
void Ctarkel_demoDlg::OnReset() { RunCommand(*this, ids::kReset); }
void Ctarkel_demoDlg::OnMoveToFront() { RunCommand(*this, ids::kMoveToFront); }
void Ctarkel_demoDlg::OnMoveToRear() { RunCommand(*this, ids::kMoveToRear); }
void Ctarkel_demoDlg::OnSetEnterReadPos() { RunCommand(*this, ids::kSetEnterReadPos); }
void Ctarkel_demoDlg::OnEnableEnterCard() { RunCommand(*this, ids::kEnableEnterCard); }
void Ctarkel_demoDlg::OnReadRetainCount() { RunCommand(*this, ids::kReadRetainCount); }
void Ctarkel_demoDlg::OnEjectCard() { RunCommand(*this, ids::kEjectCard); }
void Ctarkel_demoDlg::OnRetainCard() { RunCommand(*this, ids::kRetainCard); }
void Ctarkel_demoDlg::OnSetEnterRearPos() { RunCommand(*this, ids::kSetEnterRearPos); }
void Ctarkel_demoDlg::OnDisableEnterCard() { RunCommand(*this, ids::kDisableEnterCard); }
void Ctarkel_demoDlg::OnClearRetainCount() { RunCommand(*this, ids::kClearRetainCount); }
void Ctarkel_demoDlg::OnMoveToScanPos() { RunCommand(*this, ids::kMoveToScanPos); }
void Ctarkel_demoDlg::OnSetAddress() { RunCommand(*this, ids::kSetAddress); }
void Ctarkel_demoDlg::OnSetEjectTime() { RunCommand(*this, ids::kSetEjectTime); }
void Ctarkel_demoDlg::OnSetEnterPrintPos() { RunCommand(*this, ids::kSetEnterPrintPos); }
void Ctarkel_demoDlg::OnMoveToPrint1Pos() { RunCommand(*this, ids::kMoveToPrint1Pos); }
void Ctarkel_demoDlg::OnMoveToPrint2Pos() { RunCommand(*this, ids::kMoveToPrint2Pos); }

// Bypasses RunCommand and the ticked addresses: pressing it makes exactly one call, even when no
// address is ticked. The result is still logged first and noted second, as in the walk.
void Ctarkel_demoDlg::OnRecoverDefaults() {
    const int result = Tarkel_MacInit(g_hPort.load(), 0, TARKEL_MACINIT_DEFAULTS, 0, g_reply);
    AppendLog(tarkel::FormatMessage(result != 0 ? kRecoverFailed : kRecoverSucceeded));
    NotePortResult(result);
}
