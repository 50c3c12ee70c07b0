/*
 * Supplies captions and list items in one chosen language from constant tables, without touching a
 * window. CaptionsIn converts the fixed rows first and then builds one caption per address box
 * from a pattern, while BarcodeActionsIn converts a small table of its own. Both choose through
 * the same helper by the caller's flag; g_english is not consulted here. Each call makes new
 * QStrings, which belong to the caller.
 */
#include "caption_table.h"

#include "control_ids.h"

namespace tarkel::captions {
namespace {

using namespace tarkel::ids;

// Plain pointers to literals let the tables be constexpr; a QString is made only when a language
// is asked for.
struct CaptionPair {
    const char* english;  // UTF-8
    const char* chinese;  // UTF-8
};

struct ControlCaption {
    // Copied into Caption::id, by which ApplyLanguage finds the control to set.
    int id;
    CaptionPair text;
};

// Address box n is captioned from a pattern with n in decimal.
constexpr CaptionPair kAddressCaptionPattern{"ADDRESS %d", "地址为%d设备"};

// One row per control with a fixed caption in each language (the address
// boxes follow their pattern). Some English captions end with a blank: the
// eject time label gets its value written after it, the row labels stand
// before their boxes.
constexpr ControlCaption kFixedCaptions[] = {
    // connection group
    {kConnectFrame, {"CONNECT", "连接"}},
    {kPortLabel, {"PORT:", "端口号："}},
    {kBaudLabel, {"BAUDATE:", "波特率："}},
    {kConnect, {"CONNECT", "连接"}},
    {kDisconnect, {"DISCONNECT", "断开"}},
    {kReload, {"RELOAD", "重新加载"}},
    // command group
    {kReset, {"RESET", "复位"}},
    {kMoveToFront, {"MOVE TO FRONT", "移动到前端夹卡位置"}},
    {kMoveToRear, {"MOVE TO REAR", "移动到后端夹卡位置"}},
    {kSetEnterReadPos, {"SET ENTER READ POS", "设置进卡到读卡位"}},
    {kEnableEnterCard, {"ENABLE ENTER CARD", "允许进卡"}},
    {kReadRetainCount, {"READ RETAIN COUNT", "获取回收计数"}},
    {kRecoverDefaults, {"RECOVER", "恢复出厂设置"}},
    {kQueryStatus, {"CHECK STATUS", "查询状态"}},
    {kEjectCard, {"EJECT CARD", "移动到前端不夹卡位置"}},
    {kRetainCard, {"RETAIN CARD", "移动到回收箱"}},
    {kSetEnterRearPos, {"SET ENTER REAR POS", "设置进卡到后端"}},
    {kDisableEnterCard, {"DISABLE ENTER CARD", "禁止进卡"}},
    {kClearRetainCount, {"CLEAR RETAIN COUNT", "清空回收计数"}},
    {kMoveToScanPos, {"MOVE TO SAN POS", "移动到扫描位"}},
    {kSetAddress, {"SET ADDRESS", "设置地址"}},
    {kSetEjectTime, {"SET EJECT TIME", "设置自动弹卡时间"}},
    {kScanSet, {"SCAN/SET", "扫描/设置"}},
    {kStartTest, {"START", "启动测试"}},
    {kStopTest, {"STOP", "停止测试"}},
    {kSetEnterPrintPos, {"SET ENTER PRINT1 POS", "设置进卡到打印1位置"}},
    {kMoveToPrint1Pos, {"MOVE TO PRINTF1 POS", "移动到打印1位置"}},
    {kMoveToPrint2Pos, {"MOVE TO PRINTF2 POS", "移动到打印2位置"}},
    // status group: the texts for a state not yet read
    {kSensor1, {"SENSOR1 STATUS: UNKNOW", "传感器1状态：未知"}},
    {kSensor2, {"SENSOR2 STATUS: UNKNOW", "传感器2状态：未知"}},
    {kSensor3, {"SENSOR3 STATUS: UNKNOW", "传感器3状态：未知"}},
    {kChannel, {"CHANNEL STATUS: UNKNOW", "通道状态：未知"}},
    {kCardInPosition, {"CARD IN POSITION STATUS: UNKNOW", "卡到位状态：未知"}},
    {kCardPosition, {"CARD POSITION: UNKNOW", "卡到位位置：未知"}},
    {kAutoEjectTime, {"AUTO EJECT TIME: ", "自动弹卡时间："}},
    {kEnterCardState, {"ENTER CARD STATUS: UNKNOW", "工作状态：未知"}},
    {kMachineState, {"MACHINE STATUS: UNKNOW", "机器状态：未知"}},
    // cycle-test group: option of each row
    {CycleOption(0), {"SCAN", "扫描"}},
    {CycleOption(1), {"MOVE TO FRONT POSITION", "移动到前端夹卡位置"}},
    {CycleOption(2), {"EJECT", "前端弹出"}},
    {CycleOption(3), {"RETAIN", "回收"}},
    // cycle-test group: labels of each row
    {CycleTotalLabel(0), {"TOTAL: ", "总次数："}},
    {CycleTotalLabel(1), {"TOTAL: ", "总次数："}},
    {CycleTotalLabel(2), {"TOTAL: ", "总次数："}},
    {CycleTotalLabel(3), {"TOTAL: ", "总次数："}},
    {CycleSuccessLabel(0), {"SUCCESS: ", "成功次数："}},
    {CycleSuccessLabel(1), {"SUCCESS: ", "成功次数："}},
    {CycleSuccessLabel(2), {"SUCCESS: ", "成功次数："}},
    {CycleSuccessLabel(3), {"SUCCESS: ", "成功次数："}},
    {CycleRateLabel(0), {"RATE: ", "成功率："}},
    {CycleRateLabel(1), {"RATE: ", "成功率："}},
    {CycleRateLabel(2), {"RATE: ", "成功率："}},
    {CycleRateLabel(3), {"RATE: ", "成功率："}},
};

// The position of a row decides what it does: OnScanSet reads a barcode for row 0, and for the
// others SetReaderMode adds the list index to 0x31, so row 1 sends 0x32 and row 5 sends 0x36.
// Moving a row therefore puts its text on another command. The array size is fixed, so a row left
// out would still compile and leave null texts at the end.
constexpr CaptionPair kBarcodeActions[kBarcodeActionCount] = {
    {"READ BARCODE", "获取条码信息"},
    {"SET ONLY READ DCODE", "设置只读一维条码"},
    {"RECOVE READ QR CODE", "设置恢复二维条码读取"},
    {"SET ONLY READ QRCODE", "设置只读二维条码"},
    {"RECOVE READ DCODE", "设置恢复一维条码读取"},
    {"RECOVE READ ALL CODE", "设置恢复所有条码读取"},
};

const char* Pick(const CaptionPair& pair, bool english) { return english ? pair.english : pair.chinese; }

}  // namespace

std::vector<Caption> CaptionsIn(bool english) {
    std::vector<Caption> captions;
    // The 53 fixed rows and 16 address boxes make up the 69 captions, so the vector does not have
    // to grow while it is filled.
    captions.reserve(std::size(kFixedCaptions) + kAddressCount);
    for (const ControlCaption& fixed : kFixedCaptions) {
        // Fixed texts are converted, not formatted, so a '%' in one of them would be shown as it
        // stands.
        captions.push_back({fixed.id, QString::fromUtf8(Pick(fixed.text, english))});
    }
    for (int address = 0; address < kAddressCount; ++address) {
        // Here the text is a printf format and must keep exactly one %d in both languages: address
        // 3 gives "ADDRESS 3" or "地址为3设备". asprintf reads the format as UTF-8, which the Chinese
        // pattern needs.
        captions.push_back({AddressBox(address), QString::asprintf(Pick(kAddressCaptionPattern, english), address)});
    }
    return captions;
}

std::array<QString, kBarcodeActionCount> BarcodeActionsIn(bool english) {
    std::array<QString, kBarcodeActionCount> items;
    // Table row and array index stay equal, and ApplyLanguage inserts each item at that same list
    // position, so the selected index still names the right action.
    for (int position = 0; position < kBarcodeActionCount; ++position) {
        items[position] = QString::fromUtf8(Pick(kBarcodeActions[position], english));
    }
    return items;
}

}  // namespace tarkel::captions
