#include "layout_console.h"

#include <algorithm>
#include <array>

#include "control_ids.h"

namespace tarkel::ui {
namespace {

// Every control of the console, in creation order. Places and sizes are in
// dialog units. Captions "" are set at run time by ApplyLanguage; nullptr
// means the control has none. A drop-down list's height is that of its opened
// list. 1095 to 1097 were added last and so come last, after the log box.
constexpr ControlEntry kConsoleControls[] = {
    // connection group, caption set by the language
    {1000, ControlKind::GroupBox, 6, 2, 417, 37, "", kStyleNone},
    {1001, ControlKind::Label, 14, 17, 39, 8, "", kStyleAlignRight},
    {1002, ControlKind::DropDownList, 55, 16, 48, 97, nullptr, kStyleTabStop},
    {1003, ControlKind::Label, 124, 17, 39, 8, "", kStyleAlignRight},
    {1004, ControlKind::DropDownList, 165, 16, 48, 97, nullptr, kStyleTabStop},
    {1005, ControlKind::PushButton, 241, 15, 50, 14, "", kStyleTabStop},
    {1006, ControlKind::PushButton, 299, 15, 50, 14, "", kStyleTabStop | kStyleDisabled},
    {1007, ControlKind::PushButton, 358, 15, 50, 14, "", kStyleTabStop},
    // language group
    {1008, ControlKind::GroupBox, 423, 2, 134, 37, "选择语言(Choose Language)", kStyleNone},
    {1009, ControlKind::RadioButton, 429, 18, 59, 10, "中文(Chinese)", kStyleNone},
    {1010, ControlKind::RadioButton, 495, 18, 57, 10, "English(英文)", kStyleNone},
    // address group
    {1011, ControlKind::GroupBox, 6, 34, 551, 53, nullptr, kStyleNone},
    {1012, ControlKind::CheckBox, 30, 47, 50, 10, "", kStyleTabStop},
    {1013, ControlKind::CheckBox, 95, 47, 50, 10, "", kStyleTabStop},
    {1014, ControlKind::CheckBox, 160, 47, 50, 10, "", kStyleTabStop},
    {1015, ControlKind::CheckBox, 225, 47, 50, 10, "", kStyleTabStop},
    {1016, ControlKind::CheckBox, 290, 47, 50, 10, "", kStyleTabStop},
    {1017, ControlKind::CheckBox, 355, 47, 50, 10, "", kStyleTabStop},
    {1018, ControlKind::CheckBox, 420, 47, 50, 10, "", kStyleTabStop},
    {1019, ControlKind::CheckBox, 485, 47, 50, 10, "", kStyleTabStop},
    {1020, ControlKind::CheckBox, 30, 65, 50, 10, "", kStyleTabStop},
    {1021, ControlKind::CheckBox, 95, 65, 50, 10, "", kStyleTabStop},
    {1022, ControlKind::CheckBox, 160, 65, 57, 10, "", kStyleTabStop},
    {1023, ControlKind::CheckBox, 225, 65, 60, 10, "", kStyleTabStop},
    {1024, ControlKind::CheckBox, 290, 65, 59, 10, "", kStyleTabStop},
    {1025, ControlKind::CheckBox, 355, 65, 60, 10, "", kStyleTabStop},
    {1026, ControlKind::CheckBox, 420, 65, 60, 10, "", kStyleTabStop},
    {1027, ControlKind::CheckBox, 485, 65, 64, 10, "", kStyleTabStop},
    // command group
    {1028, ControlKind::GroupBox, 6, 82, 551, 121, nullptr, kStyleNone},
    {1029, ControlKind::PushButton, 20, 91, 71, 22, "", kStyleTabStop},
    {1030, ControlKind::PushButton, 94, 91, 71, 22, "", kStyleTabStop},
    {1031, ControlKind::PushButton, 168, 91, 71, 22, "", kStyleTabStop},
    {1032, ControlKind::PushButton, 242, 91, 71, 22, "", kStyleTabStop},
    {1033, ControlKind::PushButton, 316, 91, 71, 22, "", kStyleTabStop},
    {1034, ControlKind::PushButton, 390, 91, 71, 22, "", kStyleTabStop},
    {1035, ControlKind::PushButton, 464, 91, 71, 22, "", kStyleTabStop},
    {1036, ControlKind::PushButton, 20, 119, 71, 22, "", kStyleTabStop},
    {1037, ControlKind::PushButton, 94, 119, 71, 22, "", kStyleTabStop},
    {1038, ControlKind::PushButton, 168, 119, 71, 22, "", kStyleTabStop},
    {1039, ControlKind::PushButton, 242, 119, 71, 22, "", kStyleTabStop},
    {1040, ControlKind::PushButton, 316, 119, 71, 22, "", kStyleTabStop},
    {1041, ControlKind::PushButton, 390, 119, 71, 22, "", kStyleTabStop},
    {1042, ControlKind::PushButton, 464, 119, 71, 22, "", kStyleTabStop},
    {1043, ControlKind::PushButton, 20, 148, 71, 22, "", kStyleTabStop},
    {1044, ControlKind::DropDownList, 93, 152, 35, 100, nullptr, kStyleTabStop},
    {1045, ControlKind::PushButton, 129, 148, 71, 22, "", kStyleTabStop},
    {1046, ControlKind::DropDownList, 202, 152, 35, 88, nullptr, kStyleTabStop},
    // seconds unit of 1046
    {-1, ControlKind::Label, 240, 155, 8, 8, "*s", kStyleNone},
    {1047, ControlKind::PushButton, 249, 148, 71, 22, "", kStyleTabStop},
    {1048, ControlKind::DropDownList, 321, 152, 67, 110, nullptr, kStyleTabStop},
    {1049, ControlKind::PushButton, 390, 148, 71, 22, "", kStyleTabStop},
    {1050, ControlKind::PushButton, 464, 148, 71, 22, "", kStyleTabStop | kStyleDisabled},
    // status group
    {1051, ControlKind::GroupBox, 6, 208, 551, 60, nullptr, kStyleNone},
    {1052, ControlKind::Label, 13, 219, 174, 8, "", kStyleNone},
    {1053, ControlKind::Label, 193, 219, 174, 8, "", kStyleNone},
    {1054, ControlKind::Label, 376, 219, 174, 8, "", kStyleNone},
    {1055, ControlKind::Label, 13, 235, 174, 8, "", kStyleNone},
    {1056, ControlKind::Label, 193, 235, 174, 8, "", kStyleNone},
    {1057, ControlKind::Label, 376, 235, 174, 8, "", kStyleNone},
    {1058, ControlKind::Label, 13, 251, 174, 8, "", kStyleNone},
    {1059, ControlKind::Label, 193, 251, 174, 8, "", kStyleNone},
    {1060, ControlKind::Label, 376, 251, 174, 8, "", kStyleNone},
    // cycle-test group
    {1061, ControlKind::GroupBox, 6, 263, 551, 81, nullptr, kStyleNone},
    // cycle-test row 0
    {1062, ControlKind::GroupBox, 6, 263, 551, 24, nullptr, kStyleNone},
    {1063, ControlKind::CheckBox, 14, 272, 82, 10, "", kStyleTabStop},
    {1064, ControlKind::Label, 164, 273, 28, 8, "", kStyleNone},
    {1065, ControlKind::ReadOnlyEdit, 194, 270, 32, 14, nullptr, kStyleTabStop},
    {1066, ControlKind::Label, 324, 273, 35, 8, "", kStyleNone},
    {1067, ControlKind::ReadOnlyEdit, 360, 270, 32, 14, nullptr, kStyleTabStop},
    {1068, ControlKind::Label, 487, 273, 28, 8, "", kStyleNone},
    {1069, ControlKind::ReadOnlyEdit, 517, 270, 32, 14, nullptr, kStyleTabStop},
    // cycle-test row 1
    {1070, ControlKind::GroupBox, 6, 282, 551, 24, nullptr, kStyleNone},
    {1071, ControlKind::CheckBox, 14, 291, 124, 10, "", kStyleTabStop},
    {1072, ControlKind::Label, 164, 292, 28, 8, "", kStyleNone},
    {1073, ControlKind::ReadOnlyEdit, 194, 289, 32, 14, nullptr, kStyleTabStop},
    {1074, ControlKind::Label, 324, 292, 35, 8, "", kStyleNone},
    {1075, ControlKind::ReadOnlyEdit, 360, 289, 32, 14, nullptr, kStyleTabStop},
    {1076, ControlKind::Label, 487, 292, 28, 8, "", kStyleNone},
    {1077, ControlKind::ReadOnlyEdit, 517, 289, 32, 14, nullptr, kStyleTabStop},
    // cycle-test row 2
    {1078, ControlKind::GroupBox, 6, 301, 551, 24, nullptr, kStyleNone},
    {1079, ControlKind::CheckBox, 14, 310, 82, 10, "", kStyleTabStop},
    {1080, ControlKind::Label, 164, 311, 28, 8, "", kStyleNone},
    {1081, ControlKind::ReadOnlyEdit, 194, 308, 32, 14, nullptr, kStyleTabStop},
    {1082, ControlKind::Label, 324, 311, 35, 8, "", kStyleNone},
    {1083, ControlKind::ReadOnlyEdit, 360, 308, 32, 14, nullptr, kStyleTabStop},
    {1084, ControlKind::Label, 487, 311, 28, 8, "", kStyleNone},
    {1085, ControlKind::ReadOnlyEdit, 517, 308, 32, 14, nullptr, kStyleTabStop},
    // cycle-test row 3
    {1086, ControlKind::GroupBox, 6, 320, 551, 24, nullptr, kStyleNone},
    {1087, ControlKind::CheckBox, 14, 329, 112, 10, "", kStyleTabStop},
    {1088, ControlKind::Label, 164, 330, 28, 8, "", kStyleNone},
    {1089, ControlKind::ReadOnlyEdit, 194, 327, 32, 14, nullptr, kStyleTabStop},
    {1090, ControlKind::Label, 324, 330, 35, 8, "", kStyleNone},
    {1091, ControlKind::ReadOnlyEdit, 360, 327, 32, 14, nullptr, kStyleTabStop},
    {1092, ControlKind::Label, 487, 330, 28, 8, "", kStyleNone},
    {1093, ControlKind::ReadOnlyEdit, 517, 327, 32, 14, nullptr, kStyleTabStop},
    {1094, ControlKind::LogBox, 6, 347, 551, 104, nullptr, kStyleTabStop},
    {1095, ControlKind::PushButton, 20, 177, 71, 22, "", kStyleTabStop},
    {1096, ControlKind::PushButton, 94, 177, 71, 22, "", kStyleTabStop},
    {1097, ControlKind::PushButton, 168, 177, 71, 22, "", kStyleTabStop},
};

constexpr std::size_t CountTabStops() {
    return static_cast<std::size_t>(std::count_if(std::begin(kConsoleControls), std::end(kConsoleControls),
                                                  [](const ControlEntry& c) { return (c.style & kStyleTabStop) != 0; }));
}

// The tab order is the table order of the tab stops.
constexpr auto MakeTabOrder() {
    std::array<int, CountTabStops()> order{};
    std::size_t next = 0;
    for (const ControlEntry& c : kConsoleControls) {
        if ((c.style & kStyleTabStop) != 0) order[next++] = c.id;
    }
    return order;
}

constexpr auto kConsoleTabOrder = MakeTabOrder();

}  // namespace

const DialogLayout& ConsoleLayout() {
    static const DialogLayout layout{ids::kDialogConsole, "tarkel_demo", 563, 455, "MS Shell Dlg", 9,
                                     kConsoleControls, kConsoleTabOrder};
    return layout;
}

}  // namespace tarkel::ui
