// The lines of the connection: the connect probe, shared by the console's
// Connect and the command-line cycle runner's probe, and the loss of the port.
#pragma once

#include <array>

#include "message.h"
#include "tarkel_trace.h"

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

// Logged after a failed open: the kind of failure in the log's language (one
// of kOpenFailureKinds), then the library's own sentence, which names the
// device or the server (Tarkel_GetOpenError).
inline constexpr MessagePair kOpenFailedBecause{"REASON: %s: %s", "原因：%s：%s"};

// The kind of each TARKEL_OPEN_ code, by its number.
inline constexpr std::array<MessagePair, 27> kOpenFailureKinds{{
    {"open failed", "打开失败"},  // TARKEL_OPEN_OK: not logged
    {"bad port name", "端口名无效"},
    {"unsupported baud rate", "不支持的波特率"},
    {"no such port", "端口不存在"},
    {"the port's device is not there", "端口的设备不存在"},
    {"port in use", "端口被占用"},
    {"permission denied", "没有权限"},
    {"not a serial port", "不是串口"},
    {"port settings refused", "端口设置被拒绝"},
    {"unknown host", "主机名无法解析"},
    {"connection refused", "连接被拒绝"},
    {"timed out", "超时"},
    {"not an RFC 2217 server", "服务器不支持 RFC 2217"},
    {"a Telnet server: use rfc2217://", "这是 Telnet 服务器：请用 rfc2217://"},
    {"network failure", "网络故障"},
    {"too many open ports", "打开的端口过多"},
    {"open failed", "打开失败"},
    {"called from a trace handler", "在跟踪回调中调用"},
    {"untrusted server certificate", "服务器证书不受信任"},
    {"server certificate for another host", "服务器证书的主机名不符"},
    {"server certificate expired", "服务器证书已过期"},
    {"client certificate refused", "客户端证书被拒绝"},
    {"not a TLS server", "服务器不支持 TLS"},
    {"a TLS server: use +tls://", "这是 TLS 服务器：请用 +tls://"},
    {"unusable certificate file", "证书文件无法使用"},
    {"TLS failure", "TLS 故障"},
    {"TLS not in this build", "此版本不支持 TLS"},
}};
static_assert(kOpenFailureKinds.size() == TARKEL_OPEN_TLS_UNAVAILABLE + 1, "one kind per TARKEL_OPEN_ code");

// A code this build does not know (from a newer library) reads as TARKEL_OPEN_FAILED.
constexpr const MessagePair& OpenFailureKind(int code) {
    return code > 0 && code < static_cast<int>(kOpenFailureKinds.size()) ? kOpenFailureKinds[code]
                                                                         : kOpenFailureKinds[TARKEL_OPEN_FAILED];
}

}  // namespace tarkel
