// The eighteen command buttons as data: the call each makes, its arguments
// and its log texts in both languages. Shared by the console tests with the
// scripted fake and the end-to-end tests with the simulator.
#pragma once

#include <vector>

namespace tarkel::test {

// What a line shows after the address.
enum class Shown { Nothing, Version, Count, NewAddress, Seconds };

// One button as a flat row. The rows fill these fields by position, so a new field goes at the
// end, or every row has to change with it. The row's name becomes the test label, once with ",
// English" and once with ", Chinese".
struct CommandCase {
    const char* name;
    // Control id that the harness clicks. The ids have gaps: 1044 and 1046, for example, are the
    // lists that feed "set address" and "set eject time".
    int button;
    // Must match the name under which the fake records the call, because the same string is
    // compared with the log of calls and used to script a failure. Several rows share a function,
    // so only the arguments tell those buttons apart.
    const char* function;
    // For "set address" and "set eject time" these values depend on the list entries the test
    // selects: index 15 gives {15} and index 0 gives {0}. Change the selection and the row
    // together.
    std::vector<long long> args;  // after the handle and the address
    // False only in the three Tarkel_MoveCard rows.
    bool reply;                   // g_reply passed last
    bool walks;                   // false: one call at address 0, lines without address
    // Has to agree with the placeholders in the texts. Version and Count add a second value to the
    // success text only, while NewAddress and Seconds add it to the failure text as well.
    Shown shown;
    // Failure comes before success in both languages. All four are plain strings, so a swapped
    // pair still compiles and shows up only as a wrong expected line.
    const char* englishFailure;
    const char* englishSuccess;
    const char* chineseFailure;
    const char* chineseSuccess;
};

// Being inline, the table is one object shared by all sources that include it. The tests loop over
// its size, so a new row is picked up without further registration.
inline const CommandCase kCommandCases[] = {
    {"reset", 1029, "Tarkel_Reset", {}, true, true, Shown::Version,
     "ADDRESS: %d RESET FAILED", "ADDRESS: %d RESET SUCCESS, VERSION: %s",
     "地址为：%d 复位失败", "地址为：%d 复位成功，版本号为：%s"},
    {"move to front", 1030, "Tarkel_EjectCardFront", {}, true, true, Shown::Nothing,
     "ADDRESS: %d MOVE TO FRONT POSITION FAILED", "ADDRESS: %d MOVE TO FRONT POSITION SUCCESS",
     "地址为：%d 移动到前端夹卡位置失败", "地址为：%d 移动到前端夹卡位置成功"},
    {"move to rear", 1031, "Tarkel_CaptureCardBack", {}, true, true, Shown::Nothing,
     "ADDRESS: %d MOVE TO REAR POSITION FAILED", "ADDRESS: %d MOVE TO REAR POSITION SUCCESS",
     "地址为：%d 移动到后端夹卡位置失败", "地址为：%d 移动到后端夹卡位置成功"},
    {"enter to read position", 1032, "Tarkel_SetCardTerminationPos", {0x30}, true, true, Shown::Nothing,
     "ADDRESS: %d SET ENTER CARD TO READ POSITION FAILED", "ADDRESS: %d SET ENTER CARD TO READ POSITION SUCCESS",
     "地址为：%d 设置进卡到读卡位置失败", "地址为：%d 设置进卡到读卡位置成功"},
    {"enable entry", 1033, "Tarkel_EnableWork", {0x30}, true, true, Shown::Nothing,
     "ADDRESS: %d SET ENABLE ENTER CARD FAILED", "ADDRESS: %d SET ENABLE ENTER CARD SUCCESS",
     "地址为：%d 设置前端允许进卡失败", "地址为：%d 设置前端允许进卡成功"},
    {"read retain count", 1034, "Tarkel_ReadRecycleCount", {}, true, true, Shown::Count,
     "ADDRESS: %d READ RETAIN CARD COUNT FAILED", "ADDRESS: %d READ RETAIN CARD COUNT: %d",
     "地址为：%d 获取回收计数失败", "地址为：%d 获取回收计数成功，计数：%d"},
    {"factory reset", 1035, "Tarkel_MacInit", {0x30, 0}, true, false, Shown::Nothing,
     "RECOVER DEFAULT SETTING FAILED", "RECOVER DEFAULT SETTING SUCCESS",
     "恢复出厂设置失败", "恢复出厂设置成功"},
    {"eject", 1037, "Tarkel_EjectCardOut", {}, true, true, Shown::Nothing,
     "ADDRESS: %d EJECT CARD FAILED", "ADDRESS: %d EJECT CARD SUCCESS",
     "地址为：%d 前端弹出失败", "地址为：%d 前端弹出成功"},
    {"retain", 1038, "Tarkel_CaptureCardOut", {}, true, true, Shown::Nothing,
     "ADDRESS: %d RETAIN CARD FAILED", "ADDRESS: %d RETAIN CARD SUCCESS",
     "地址为：%d 移动到回收箱失败", "地址为：%d 移动到回收箱成功"},
    {"enter to rear position", 1039, "Tarkel_SetCardTerminationPos", {0x31}, true, true, Shown::Nothing,
     "ADDRESS: %d SET ENTER CARD TO REAR POSITION FAILED", "ADDRESS: %d SET ENTER CARD TO REAR POSITION SUCCESS",
     "地址为：%d 设置进卡到后端夹卡位置失败", "地址为：%d 设置进卡到后端夹卡位置成功"},
    {"disable entry", 1040, "Tarkel_EnableWork", {0x31}, true, true, Shown::Nothing,
     "ADDRESS: %d SET DISABLE ENTER CARD FAILED", "ADDRESS: %d SET DISABLE ENTER CARD SUCCESS",
     "地址为：%d 设置前端禁止进卡失败", "地址为：%d 设置前端禁止进卡成功"},
    {"clear retain count", 1041, "Tarkel_ClearRecycleCount", {}, true, true, Shown::Nothing,
     "ADDRESS: %d CLEAR RETAIN COUNT FAILED", "ADDRESS: %d CLEAR RETAIN COUNT SUCCESS",
     "地址为：%d 清空回收计数失败", "地址为：%d 清空回收计数成功"},
    {"move to scan position", 1042, "Tarkel_MoveCard", {0x32}, false, true, Shown::Nothing,
     "ADDRESS: %d MOVE TO SACN POSITION FAILED", "ADDRESS: %d MOVE TO SACN POSITION SUCCESS",
     "地址为：%d 移动到扫描位置失败", "地址为：%d 移动到扫描位置成功"},
    {"set address", 1043, "Tarkel_SetMacAddr", {15}, true, true, Shown::NewAddress,
     "ADDRESS: %d SET MACHINE ADDRESS: %d FAILED", "ADDRESS: %d SET MACHINE ADDRESS: %d SUCCESS",
     "地址为：%d 设置设备地址为：%d 失败", "地址为：%d 设置设备地址为：%d 成功"},
    {"set eject time", 1045, "Tarkel_SetAutoEjectTime", {0}, true, true, Shown::Seconds,
     "ADDRESS: %d SET AUTO EJECT CARD TIME: %ds FAILED", "ADDRESS: %d SET AUTO EJECT CARD TIME: %ds SUCCESS",
     "地址为：%d 设置自动弹卡时间为：%d秒 失败", "地址为：%d 设置自动弹卡时间为：%d秒 成功"},
    {"enter to print position", 1095, "Tarkel_SetCardTerminationPos", {0x32}, true, true, Shown::Nothing,
     "ADDRESS: %d SET ENTER CARD TO PRINT POSITION FAILED", "ADDRESS: %d SET ENTER CARD TO PRINT POSITION SUCCESS",
     "地址为：%d 设置进卡到打印位置失败", "地址为：%d 设置进卡到打印位置成功"},
    {"move to print 1", 1096, "Tarkel_MoveCard", {0x34}, false, true, Shown::Nothing,
     "ADDRESS: %d MOVE TO PRINT1 POSITION FAILED", "ADDRESS: %d MOVE TO PRINT1 POSITION SUCCESS",
     "地址为：%d 移动到打印1位置失败", "地址为：%d 移动到打印1位置成功"},
    {"move to print 2", 1097, "Tarkel_MoveCard", {0x33}, false, true, Shown::Nothing,
     "ADDRESS: %d MOVE TO PRINT2 POSITION FAILED", "ADDRESS: %d MOVE TO PRINT2 POSITION SUCCESS",
     "地址为：%d 移动到打印2位置失败", "地址为：%d 移动到打印2位置成功"},
};

// Returns a printf format, not a finished line. The address is the first argument and the shown
// value, if there is one, the second. For "reset", English and failed, the result is "ADDRESS: %d
// RESET FAILED"; a version passed along as well is ignored. A row with walks false has no
// placeholders and is used as it stands.
inline const char* FormatOf(const CommandCase& command, bool english, bool success) {
    return english ? (success ? command.englishSuccess : command.englishFailure)
                   : (success ? command.chineseSuccess : command.chineseFailure);
}

}  // namespace tarkel::test
