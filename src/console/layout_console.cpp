/*
 * Describes the console dialog as constant data and hands it out as one DialogLayout. The source
 * is a table of 99 controls; the tab order is not written by hand but worked out from that table
 * while compiling. CountTabStops gives the length, MakeTabOrder fills an array of that length with
 * identifiers, and ConsoleLayout puts both tables together with the dialog's identifier, title,
 * size and font. A control is therefore added, moved or removed in the table alone, and its row
 * decides its place in both the creation order and the tab order.
 */
#include "layout_console.h"

#include <algorithm>
#include <array>

#include "control_ids.h"

namespace tarkel::ui {
namespace {

// Every control of the console, in creation order. Places and sizes are in
// dialog units. Captions "" are set at run time by ApplyLanguage; nullptr
// means the control has none. A drop-down list's height is that of its opened
// list. The three print-position buttons come last, after the log box:
// creation order is the tab order, and theirs follows the log box.
constexpr ControlEntry kConsoleControls[] = {
    // connection group, caption set by the language
    {ids::kConnectFrame, ControlKind::GroupBox, 6, 2, 417, 37, "", kStyleNone},
    {ids::kPortLabel, ControlKind::Label, 14, 17, 39, 8, "", kStyleAlignRight},
    {ids::kPortList, ControlKind::DropDownList, 55, 16, 48, 97, nullptr, kStyleTabStop},
    {ids::kBaudLabel, ControlKind::Label, 124, 17, 39, 8, "", kStyleAlignRight},
    {ids::kBaudList, ControlKind::DropDownList, 165, 16, 48, 97, nullptr, kStyleTabStop},
    {ids::kConnect, ControlKind::PushButton, 241, 15, 50, 14, "", kStyleTabStop},
    {ids::kDisconnect, ControlKind::PushButton, 299, 15, 50, 14, "", kStyleTabStop | kStyleDisabled},
    {ids::kReload, ControlKind::PushButton, 358, 15, 50, 14, "", kStyleTabStop},
    // language group
    {ids::kLanguageFrame, ControlKind::GroupBox, 423, 2, 134, 37, "选择语言(Choose Language)", kStyleNone},
    {ids::kChinese, ControlKind::RadioButton, 429, 18, 59, 10, "中文(Chinese)", kStyleNone},
    {ids::kEnglish, ControlKind::RadioButton, 495, 18, 57, 10, "English(英文)", kStyleNone},
    // address group
    {ids::kAddressFrame, ControlKind::GroupBox, 6, 34, 551, 53, nullptr, kStyleNone},
    {ids::AddressBox(0), ControlKind::CheckBox, 30, 47, 50, 10, "", kStyleTabStop},
    {ids::AddressBox(1), ControlKind::CheckBox, 95, 47, 50, 10, "", kStyleTabStop},
    {ids::AddressBox(2), ControlKind::CheckBox, 160, 47, 50, 10, "", kStyleTabStop},
    {ids::AddressBox(3), ControlKind::CheckBox, 225, 47, 50, 10, "", kStyleTabStop},
    {ids::AddressBox(4), ControlKind::CheckBox, 290, 47, 50, 10, "", kStyleTabStop},
    {ids::AddressBox(5), ControlKind::CheckBox, 355, 47, 50, 10, "", kStyleTabStop},
    {ids::AddressBox(6), ControlKind::CheckBox, 420, 47, 50, 10, "", kStyleTabStop},
    {ids::AddressBox(7), ControlKind::CheckBox, 485, 47, 50, 10, "", kStyleTabStop},
    {ids::AddressBox(8), ControlKind::CheckBox, 30, 65, 50, 10, "", kStyleTabStop},
    {ids::AddressBox(9), ControlKind::CheckBox, 95, 65, 50, 10, "", kStyleTabStop},
    {ids::AddressBox(10), ControlKind::CheckBox, 160, 65, 57, 10, "", kStyleTabStop},
    {ids::AddressBox(11), ControlKind::CheckBox, 225, 65, 60, 10, "", kStyleTabStop},
    {ids::AddressBox(12), ControlKind::CheckBox, 290, 65, 59, 10, "", kStyleTabStop},
    {ids::AddressBox(13), ControlKind::CheckBox, 355, 65, 60, 10, "", kStyleTabStop},
    {ids::AddressBox(14), ControlKind::CheckBox, 420, 65, 60, 10, "", kStyleTabStop},
    {ids::AddressBox(15), ControlKind::CheckBox, 485, 65, 64, 10, "", kStyleTabStop},
    // command group
    {ids::kCommandFrame, ControlKind::GroupBox, 6, 82, 551, 121, nullptr, kStyleNone},
    {ids::kReset, ControlKind::PushButton, 20, 91, 71, 22, "", kStyleTabStop},
    {ids::kMoveToFront, ControlKind::PushButton, 94, 91, 71, 22, "", kStyleTabStop},
    {ids::kMoveToRear, ControlKind::PushButton, 168, 91, 71, 22, "", kStyleTabStop},
    {ids::kSetEnterReadPos, ControlKind::PushButton, 242, 91, 71, 22, "", kStyleTabStop},
    {ids::kEnableEnterCard, ControlKind::PushButton, 316, 91, 71, 22, "", kStyleTabStop},
    {ids::kReadRetainCount, ControlKind::PushButton, 390, 91, 71, 22, "", kStyleTabStop},
    {ids::kRecoverDefaults, ControlKind::PushButton, 464, 91, 71, 22, "", kStyleTabStop},
    {ids::kQueryStatus, ControlKind::PushButton, 20, 119, 71, 22, "", kStyleTabStop},
    {ids::kEjectCard, ControlKind::PushButton, 94, 119, 71, 22, "", kStyleTabStop},
    {ids::kRetainCard, ControlKind::PushButton, 168, 119, 71, 22, "", kStyleTabStop},
    {ids::kSetEnterRearPos, ControlKind::PushButton, 242, 119, 71, 22, "", kStyleTabStop},
    {ids::kDisableEnterCard, ControlKind::PushButton, 316, 119, 71, 22, "", kStyleTabStop},
    {ids::kClearRetainCount, ControlKind::PushButton, 390, 119, 71, 22, "", kStyleTabStop},
    {ids::kMoveToScanPos, ControlKind::PushButton, 464, 119, 71, 22, "", kStyleTabStop},
    {ids::kSetAddress, ControlKind::PushButton, 20, 148, 71, 22, "", kStyleTabStop},
    {ids::kAddressList, ControlKind::DropDownList, 93, 152, 35, 100, nullptr, kStyleTabStop},
    {ids::kSetEjectTime, ControlKind::PushButton, 129, 148, 71, 22, "", kStyleTabStop},
    {ids::kEjectTimeList, ControlKind::DropDownList, 202, 152, 35, 88, nullptr, kStyleTabStop},
    // seconds unit of the eject-time list
    {-1, ControlKind::Label, 240, 155, 8, 8, "*s", kStyleNone},
    {ids::kScanSet, ControlKind::PushButton, 249, 148, 71, 22, "", kStyleTabStop},
    {ids::kBarcodeModeList, ControlKind::DropDownList, 321, 152, 67, 110, nullptr, kStyleTabStop},
    {ids::kStartTest, ControlKind::PushButton, 390, 148, 71, 22, "", kStyleTabStop},
    {ids::kStopTest, ControlKind::PushButton, 464, 148, 71, 22, "", kStyleTabStop | kStyleDisabled},
    // status group
    {ids::kStatusFrame, ControlKind::GroupBox, 6, 208, 551, 60, nullptr, kStyleNone},
    {ids::kSensor1, ControlKind::Label, 13, 219, 174, 8, "", kStyleNone},
    {ids::kSensor2, ControlKind::Label, 193, 219, 174, 8, "", kStyleNone},
    {ids::kSensor3, ControlKind::Label, 376, 219, 174, 8, "", kStyleNone},
    {ids::kChannel, ControlKind::Label, 13, 235, 174, 8, "", kStyleNone},
    {ids::kCardInPosition, ControlKind::Label, 193, 235, 174, 8, "", kStyleNone},
    {ids::kCardPosition, ControlKind::Label, 376, 235, 174, 8, "", kStyleNone},
    {ids::kAutoEjectTime, ControlKind::Label, 13, 251, 174, 8, "", kStyleNone},
    {ids::kEnterCardState, ControlKind::Label, 193, 251, 174, 8, "", kStyleNone},
    {ids::kMachineState, ControlKind::Label, 376, 251, 174, 8, "", kStyleNone},
    // cycle-test group
    {ids::kCycleFrame, ControlKind::GroupBox, 6, 263, 551, 81, nullptr, kStyleNone},
    // cycle-test row 0
    {ids::CycleRowFrame(0), ControlKind::GroupBox, 6, 263, 551, 24, nullptr, kStyleNone},
    {ids::CycleOption(0), ControlKind::CheckBox, 14, 272, 82, 10, "", kStyleTabStop},
    {ids::CycleTotalLabel(0), ControlKind::Label, 164, 273, 28, 8, "", kStyleNone},
    {ids::CycleTotal(0), ControlKind::ReadOnlyEdit, 194, 270, 32, 14, nullptr, kStyleTabStop},
    {ids::CycleSuccessLabel(0), ControlKind::Label, 324, 273, 35, 8, "", kStyleNone},
    {ids::CycleSuccess(0), ControlKind::ReadOnlyEdit, 360, 270, 32, 14, nullptr, kStyleTabStop},
    {ids::CycleRateLabel(0), ControlKind::Label, 487, 273, 28, 8, "", kStyleNone},
    {ids::CycleRate(0), ControlKind::ReadOnlyEdit, 517, 270, 32, 14, nullptr, kStyleTabStop},
    // cycle-test row 1
    {ids::CycleRowFrame(1), ControlKind::GroupBox, 6, 282, 551, 24, nullptr, kStyleNone},
    {ids::CycleOption(1), ControlKind::CheckBox, 14, 291, 124, 10, "", kStyleTabStop},
    {ids::CycleTotalLabel(1), ControlKind::Label, 164, 292, 28, 8, "", kStyleNone},
    {ids::CycleTotal(1), ControlKind::ReadOnlyEdit, 194, 289, 32, 14, nullptr, kStyleTabStop},
    {ids::CycleSuccessLabel(1), ControlKind::Label, 324, 292, 35, 8, "", kStyleNone},
    {ids::CycleSuccess(1), ControlKind::ReadOnlyEdit, 360, 289, 32, 14, nullptr, kStyleTabStop},
    {ids::CycleRateLabel(1), ControlKind::Label, 487, 292, 28, 8, "", kStyleNone},
    {ids::CycleRate(1), ControlKind::ReadOnlyEdit, 517, 289, 32, 14, nullptr, kStyleTabStop},
    // cycle-test row 2
    {ids::CycleRowFrame(2), ControlKind::GroupBox, 6, 301, 551, 24, nullptr, kStyleNone},
    {ids::CycleOption(2), ControlKind::CheckBox, 14, 310, 82, 10, "", kStyleTabStop},
    {ids::CycleTotalLabel(2), ControlKind::Label, 164, 311, 28, 8, "", kStyleNone},
    {ids::CycleTotal(2), ControlKind::ReadOnlyEdit, 194, 308, 32, 14, nullptr, kStyleTabStop},
    {ids::CycleSuccessLabel(2), ControlKind::Label, 324, 311, 35, 8, "", kStyleNone},
    {ids::CycleSuccess(2), ControlKind::ReadOnlyEdit, 360, 308, 32, 14, nullptr, kStyleTabStop},
    {ids::CycleRateLabel(2), ControlKind::Label, 487, 311, 28, 8, "", kStyleNone},
    {ids::CycleRate(2), ControlKind::ReadOnlyEdit, 517, 308, 32, 14, nullptr, kStyleTabStop},
    // cycle-test row 3
    {ids::CycleRowFrame(3), ControlKind::GroupBox, 6, 320, 551, 24, nullptr, kStyleNone},
    {ids::CycleOption(3), ControlKind::CheckBox, 14, 329, 112, 10, "", kStyleTabStop},
    {ids::CycleTotalLabel(3), ControlKind::Label, 164, 330, 28, 8, "", kStyleNone},
    {ids::CycleTotal(3), ControlKind::ReadOnlyEdit, 194, 327, 32, 14, nullptr, kStyleTabStop},
    {ids::CycleSuccessLabel(3), ControlKind::Label, 324, 330, 35, 8, "", kStyleNone},
    {ids::CycleSuccess(3), ControlKind::ReadOnlyEdit, 360, 327, 32, 14, nullptr, kStyleTabStop},
    {ids::CycleRateLabel(3), ControlKind::Label, 487, 330, 28, 8, "", kStyleNone},
    {ids::CycleRate(3), ControlKind::ReadOnlyEdit, 517, 327, 32, 14, nullptr, kStyleTabStop},
    {ids::kLog, ControlKind::LogBox, 6, 347, 551, 104, nullptr, kStyleTabStop},
    {ids::kSetEnterPrintPos, ControlKind::PushButton, 20, 177, 71, 22, "", kStyleTabStop},
    {ids::kMoveToPrint1Pos, ControlKind::PushButton, 94, 177, 71, 22, "", kStyleTabStop},
    {ids::kMoveToPrint2Pos, ControlKind::PushButton, 168, 177, 71, 22, "", kStyleTabStop},
};

// Counts the rows that carry the tab stop flag, 63 of the 99: 5 in the connection group, 16
// address boxes, 22 in the three button rows of the command group, 4 in each of the 4 cycle-test
// rows, the log box and the 3 print-position buttons. It has to be constexpr, since MakeTabOrder
// uses the result as the size of a std::array, which must be known while compiling.
constexpr std::size_t CountTabStops() {
    // std::count_if returns a signed difference, while an array size is unsigned; the count cannot
    // be negative, so the cast loses nothing. Using it in a constant expression needs C++20. The
    // test masks out one flag instead of comparing the whole style, so the disconnect and stop
    // buttons, which are also marked disabled, are counted too.
    return static_cast<std::size_t>(
        std::count_if(std::begin(kConsoleControls), std::end(kConsoleControls),
                      [](const ControlEntry& c) { return (c.style & kStyleTabStop) != 0; }));
}

// The tab order is the table order of the tab stops.
constexpr auto MakeTabOrder() {
    // Collects the identifiers of the tab stops in one pass over the table. The result starts with
    // the port list, baud list, connect, disconnect and reload, goes on with address box 0, and
    // ends with the log box and the three print-position buttons. Frames, labels and the two
    // language radio buttons carry no tab stop flag, so they take no slot.
    std::array<int, CountTabStops()> order{};
    // The next free slot, which falls behind the row number as rows are skipped: the port list is
    // row 2, counted from 0, but takes slot 0, and the reload button is row 7 but takes slot 4.
    std::size_t next = 0;
    for (const ControlEntry& c : kConsoleControls) {
        // This test must stay the same as the one in CountTabStops. If it let more rows through,
        // the write would run past the end of the array, which the compiler rejects in a constant
        // expression; if it let fewer through, the last slots would keep the value 0 and pass for
        // identifiers. The "*s" label, whose identifier is -1, stays out because it is no tab
        // stop.
        if ((c.style & kStyleTabStop) != 0) order[next++] = c.id;
    }
    // By now next equals the array's size, 63, so no slot is left at its initial 0.
    return order;
}

// Being constexpr, the array is computed while compiling and nothing runs at start-up for it. Its
// type carries the length, so adding a tab stop to the table changes the type, which is why it is
// declared with auto.
constexpr auto kConsoleTabOrder = MakeTabOrder();

}  // namespace

// Each call returns the same object, which is const and lasts until the program ends, so a caller
// may keep the reference and must not free it. Changes made to the controls at run time, such as
// captions set by the language, do not come back into this description.
const DialogLayout& ConsoleLayout() {
    // Built on the first call; C++ makes sure that happens once even when threads call together.
    // The size of 563 x 455 dialog units has to hold every control: the wide frames end at 6 + 551
    // = 557 and the log box ends at 347 + 104 = 451, which leaves 6 units at the right and 4 at
    // the bottom. The cycle-test rows are 19 units apart with frames 24 high, so their frames
    // overlap by 5; a further row would push the log box down and need a taller dialog.
    static const DialogLayout layout{ids::kDialogConsole, "tarkel_demo",   563, 455, "MS Shell Dlg", 9,
                                     kConsoleControls,    kConsoleTabOrder};
    return layout;
}

}  // namespace tarkel::ui
