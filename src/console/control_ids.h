// Control identifiers of the console (dialog layout 102) and the About box (layout 100).
// Several handlers compute identifiers: address n is 1012 + n; cycle-test row r
// has its option box at 1063 + 8r, totals at 1065 + 8r, successes at 1067 + 8r,
// rate at 1069 + 8r.
#pragma once

#include "bus_facts.h"

namespace tarkel::ids {

inline constexpr int kDialogAbout = 100;
inline constexpr int kDialogConsole = 102;
inline constexpr int kStringAboutEntry = 101;
inline constexpr int kIconApp = 128;
// The console's own system-menu commands: the About entry (16..31), and above
// it the windows it opens from its menu, clear of every command the platform
// uses (window_entries.h).
inline constexpr int kSysCommandAbout = 16;
inline constexpr unsigned kSysCommandBusMonitor = 0x30;
inline constexpr unsigned kSysCommandStatistics = 0x40;  // only with TARKEL_WITH_STATISTICS

// connection group
inline constexpr int kConnectFrame = 1000;
inline constexpr int kPortLabel = 1001;
inline constexpr int kPortList = 1002;
inline constexpr int kBaudLabel = 1003;
inline constexpr int kBaudList = 1004;
inline constexpr int kConnect = 1005;
inline constexpr int kDisconnect = 1006;
inline constexpr int kReload = 1007;

// language group
inline constexpr int kLanguageFrame = 1008;
inline constexpr int kChinese = 1009;
inline constexpr int kEnglish = 1010;

// address group
inline constexpr int kAddressFrame = 1011;
inline constexpr int kFirstAddressBox = 1012;
using bus::kAddressCount;  // one box per bus address
constexpr int AddressBox(int address) { return kFirstAddressBox + address; }

// command group
inline constexpr int kCommandFrame = 1028;
inline constexpr int kReset = 1029;
inline constexpr int kMoveToFront = 1030;
inline constexpr int kMoveToRear = 1031;
inline constexpr int kSetEnterReadPos = 1032;
inline constexpr int kEnableEnterCard = 1033;
inline constexpr int kReadRetainCount = 1034;
inline constexpr int kRecoverDefaults = 1035;
inline constexpr int kQueryStatus = 1036;
inline constexpr int kEjectCard = 1037;
inline constexpr int kRetainCard = 1038;
inline constexpr int kSetEnterRearPos = 1039;
inline constexpr int kDisableEnterCard = 1040;
inline constexpr int kClearRetainCount = 1041;
inline constexpr int kMoveToScanPos = 1042;
inline constexpr int kSetAddress = 1043;
inline constexpr int kAddressList = 1044;
inline constexpr int kSetEjectTime = 1045;
inline constexpr int kEjectTimeList = 1046;
inline constexpr int kScanSet = 1047;
inline constexpr int kBarcodeModeList = 1048;
inline constexpr int kStartTest = 1049;
inline constexpr int kStopTest = 1050;
inline constexpr int kSetEnterPrintPos = 1095;
inline constexpr int kMoveToPrint1Pos = 1096;
inline constexpr int kMoveToPrint2Pos = 1097;

// status group: labels 1052..1060
inline constexpr int kStatusFrame = 1051;
inline constexpr int kSensor1 = 1052;
inline constexpr int kSensor2 = 1053;
inline constexpr int kSensor3 = 1054;
inline constexpr int kChannel = 1055;
inline constexpr int kCardInPosition = 1056;
inline constexpr int kCardPosition = 1057;
inline constexpr int kAutoEjectTime = 1058;
inline constexpr int kEnterCardState = 1059;
inline constexpr int kMachineState = 1060;

// cycle-test group: rows r = 0 scan, 1 move to front, 2 eject, 3 retain
inline constexpr int kCycleFrame = 1061;
inline constexpr int kCycleRowCount = 4;
constexpr int CycleRowFrame(int row) { return 1062 + 8 * row; }
constexpr int CycleOption(int row) { return 1063 + 8 * row; }
constexpr int CycleTotalLabel(int row) { return 1064 + 8 * row; }
constexpr int CycleTotal(int row) { return 1065 + 8 * row; }
constexpr int CycleSuccessLabel(int row) { return 1066 + 8 * row; }
constexpr int CycleSuccess(int row) { return 1067 + 8 * row; }
constexpr int CycleRateLabel(int row) { return 1068 + 8 * row; }
constexpr int CycleRate(int row) { return 1069 + 8 * row; }

// event log
inline constexpr int kLog = 1094;

// About box
inline constexpr int kIdOk = 1;

}  // namespace tarkel::ids
