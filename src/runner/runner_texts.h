// The runner's own lines that the log shares with the engine's, in both
// languages (--lang picks one, as the console's radio button does).
#pragma once

#include "message.h"

namespace tarkel::runner {

// %1$s port name, %2$s local ISO time, %3$s seconds with three decimals.
inline constexpr MessagePair kPortGoneReconnecting{"port %s gone at %s, reconnecting",
                                                   "端口 %s 于 %s 断开，正在重新连接"};
inline constexpr MessagePair kPortBack{"port %s back at %s after %s s", "端口 %s 于 %s 恢复，断开 %s 秒"};
inline constexpr MessagePair kPortNotBack{"port %s did not come back within %s s", "端口 %s 在 %s 秒内未恢复"};
inline constexpr MessagePair kPortStillAway{"port %s still away after %s s", "端口 %s 断开 %s 秒后仍未恢复"};

}  // namespace tarkel::runner
