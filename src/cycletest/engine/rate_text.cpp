#include "rate_text.h"

namespace tarkel::cycle {

QString RateText(std::int32_t successes, std::int32_t attempts) {
    if (successes < 1) return QString::asprintf("0%%");
    // Each step is stored in a float, which rounds it to single precision even
    // where the hardware would carry more between the steps.
    const float quotient = static_cast<float>(successes) / static_cast<float>(attempts);
    const float percent = quotient * 100.0f;
    return QString::asprintf("%6.2f%%", static_cast<double>(percent));
}

}  // namespace tarkel::cycle
