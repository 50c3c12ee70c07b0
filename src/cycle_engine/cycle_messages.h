// The cycle test's messages, English and Chinese, as data.
#pragma once

#include "message.h"

namespace tarkel::cycle::messages {

// The worker's status query has its own Chinese texts ("设备", not the
// status button's "传感器").
inline constexpr MessagePair kQueryFailed{"ADDRESS: %d CHECK SENSOR STATUS FAILED", "地址为：%d 查询设备状态失败"};
// Both texts hold the same single %d, the bus address, so one argument list serves either
// language.
inline constexpr MessagePair kQuerySucceeded{"ADDRESS: %d CHECK SENSOR STATUS SUCCESS", "地址为：%d 查询设备状态成功"};

inline constexpr MessagePair kScanFailed{"ADDRESS: %d READ BARCODE DATA FAILED", "地址为：%d 获取条码信息失败"};
// The only pair with two conversions: an int address, then the barcode as a zero-terminated
// string. Both languages keep that order, since printf-style arguments are matched by position.
inline constexpr MessagePair kScanSucceeded{"ADDRESS: %d READ BARCODE DATA SUCCESS, DATA: %s",
                                            "地址为：%d 获取条码信息成功，条码：%s"};
// Goes with Tarkel_EjectCardFront: despite that call's name, the operator is told of a move to the
// front clamp position, while the eject texts below belong to Tarkel_EjectCardOut.
inline constexpr MessagePair kFrontFailed{"ADDRESS: %d MOVE TO FRONT POSITION FAILED",
                                          "地址为：%d 移动到前端夹卡位置失败"};
inline constexpr MessagePair kFrontSucceeded{"ADDRESS: %d MOVE TO FRONT POSITION SUCCESS",
                                             "地址为：%d 移动到前端夹卡位置成功"};
inline constexpr MessagePair kEjectFailed{"ADDRESS: %d EJECT CARD FAILED", "地址为：%d 前端弹出失败"};
inline constexpr MessagePair kEjectSucceeded{"ADDRESS: %d EJECT CARD SUCCESS", "地址为：%d 前端弹出成功"};
inline constexpr MessagePair kRetainFailed{"ADDRESS: %d RETAIN CARD FAILED", "地址为：%d 移动到回收箱失败"};
inline constexpr MessagePair kRetainSucceeded{"ADDRESS: %d RETAIN CARD SUCCESS", "地址为：%d 移动到回收箱成功"};

// This pair and the next hold no conversions, as they concern the whole test and not one address.
inline constexpr MessagePair kTestStopped{"TEST HAS STOP", "测试已停止"};
inline constexpr MessagePair kStartFailed{"START TEST FAILED", "多线程启动失败"};

}  // namespace tarkel::cycle::messages
