// Every caption and message of the bus monitor, in English and Chinese; the
// language is the one g_english selects when the text is made.
#pragma once

#include "message.h"

namespace tarkel::monitor::texts {

// The console's system menu entry and the window title.
inline constexpr MessagePair kMenuEntry{"Bus monitor(&M)...\tCtrl+M", "总线监视器(&M)...\tCtrl+M"};
inline constexpr MessagePair kTitle{"Bus monitor", "总线监视器"};

// Column headers, in column order.
inline constexpr MessagePair kColumnTime{"TIME", "时间"};
inline constexpr MessagePair kColumnAddress{"ADDR", "地址"};
inline constexpr MessagePair kColumnCommand{"COMMAND", "命令"};
inline constexpr MessagePair kColumnRequest{"REQUEST", "请求"};
inline constexpr MessagePair kColumnAnswer{"ANSWER [DISCARDED]", "应答 [丢弃]"};
inline constexpr MessagePair kColumnStatus{"STATUS", "状态"};
inline constexpr MessagePair kColumnResult{"RESULT", "结果"};
inline constexpr MessagePair kColumnDuration{"MS", "耗时(毫秒)"};

// Filters.
inline constexpr MessagePair kFilterAddress{"ADDRESS:", "地址："};
inline constexpr MessagePair kFilterCommand{"COMMAND:", "命令："};
inline constexpr MessagePair kFilterResult{"RESULT:", "结果："};
inline constexpr MessagePair kAll{"ALL", "全部"};
inline constexpr MessagePair kFailed{"FAILED", "失败"};
inline constexpr MessagePair kRefused{"DEVICE+ (REFUSED)", "DEVICE+（设备拒绝）"};
inline constexpr MessagePair kOtherFailure{"OTHER FAILURE", "其他失败"};

// Buttons.
inline constexpr MessagePair kPause{"PAUSE", "暂停"};
inline constexpr MessagePair kResume{"RESUME", "继续"};
inline constexpr MessagePair kClear{"CLEAR", "清空"};
inline constexpr MessagePair kCopy{"COPY", "复制"};
inline constexpr MessagePair kSaveCsv{"SAVE CSV...", "保存CSV..."};
inline constexpr MessagePair kSaveCapture{"SAVE CAPTURE...", "保存抓包文件..."};

// The status line: shown/kept, waiting while paused, lost to a full queue.
inline constexpr MessagePair kShown{"%d SHOWN OF %d KEPT (AT MOST %d)", "显示 %d 条，共保留 %d 条（最多 %d 条）"};
inline constexpr MessagePair kWaiting{", %d WAITING (PAUSED)", "，%d 条等待中（已暂停）"};
inline constexpr MessagePair kLost{", %llu LOST", "，丢失 %llu 条"};
inline constexpr MessagePair kSaved{"SAVED %d TRANSACTIONS TO %s", "已保存 %d 条记录到 %s"};
inline constexpr MessagePair kNotSaved{"CANNOT WRITE %s", "无法写入 %s"};

// File dialogs.
inline constexpr MessagePair kCsvFiles{"CSV files (*.csv)", "CSV 文件 (*.csv)"};
inline constexpr MessagePair kCaptureFiles{"Capture files (*.pcapng)", "抓包文件 (*.pcapng)"};

}  // namespace tarkel::monitor::texts
