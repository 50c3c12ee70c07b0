// The charts' captions and notes in both languages; the language flag
// (g_english) picks one when a chart is drawn, as it does for every message.
#pragma once

#include "message.h"

namespace tarkel::charts::texts {

inline constexpr MessagePair kRateByPass{"Success rate by pass", "每轮成功率"};
inline constexpr MessagePair kRateByMinute{"Success rate by minute", "每分钟成功率"};
inline constexpr MessagePair kPassAxis{"pass", "轮次"};
inline constexpr MessagePair kMinuteAxis{"minutes since the start", "开始后的分钟数"};
inline constexpr MessagePair kRateAxis{"success rate (%)", "成功率 (%)"};

// %s: the operation.
inline constexpr MessagePair kTimesTitle{"Response times: %s", "响应时间：%s"};
// The bars' entry in the legend (the title stays as it is while the calls add up).
inline constexpr MessagePair kCallCount{"%llu calls", "%llu 次"};
inline constexpr MessagePair kTimesAxis{"response time (ms)", "响应时间 (ms)"};
inline constexpr MessagePair kCallsAxis{"calls", "次数"};
inline constexpr MessagePair kMedian{"median %.2f ms", "中位数 %.2f ms"};
inline constexpr MessagePair kP95{"95th percentile %.2f ms", "95%% 分位 %.2f ms"};

inline constexpr MessagePair kGridTitle{"Failure share by address and operation", "各地址各操作的失败比例"};
inline constexpr MessagePair kGridLegend{
    "share of failed calls: 0 % (green) to 100 % (red); point at a cell for its counts",
    "失败比例：0%（绿）至 100%（红）；指向格子可见次数"};
inline constexpr MessagePair kAddressAxis{"address", "地址"};
// %d: the address; %s: the operation; %llu: failed and all calls; %.1f: the share.
inline constexpr MessagePair kCellHover{"address %d, %s: %llu of %llu calls failed (%.1f %%)",
                                        "地址 %d，%s：%llu / %llu 次失败（%.1f%%）"};
inline constexpr MessagePair kCellHoverEmpty{"address %d, %s: no calls", "地址 %d，%s：无调用"};

// Why a chart is empty.
inline constexpr MessagePair kNoCalls{"No calls in this run", "本次运行没有调用"};
inline constexpr MessagePair kNoTestYet{"No cycle test has run yet", "尚未运行循环测试"};
inline constexpr MessagePair kWaitingForCalls{"Waiting for the first call", "等待第一次调用"};
inline constexpr MessagePair kMissingInReport{"Not in reports made before version 2",
                                              "版本 2 之前生成的报告中没有此图"};

}  // namespace tarkel::charts::texts
