// The lines of the connection: the connect probe, shared by the console's
// Connect and the command-line cycle runner's probe, and the loss of the port.
#pragma once

#include "message.h"

namespace tarkel {

// Logged for every address that answers the probe.
inline constexpr MessagePair kDeviceConnected{"CONNECT SUCCESS, ADDRESS: %d, VERSION: %s",
                                              "设备连接成功，地址为：%d，固件版本号为：%s"};
// Exists in Chinese only and is logged as it is in both languages.
inline constexpr MessagePair kNoDeviceAnswered{"设备连接失败", "设备连接失败"};
// Logged once when a call finds the port gone (a USB adapter pulled or reset):
// the handle stays dead, so only a new connection reaches the devices again.
inline constexpr MessagePair kPortGone{"PORT GONE, PLEASE DISCONNECT AND CONNECT AGAIN",
                                       "端口已丢失，请断开后重新连接"};

}  // namespace tarkel
