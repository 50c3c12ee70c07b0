#include "rate_text.h"

#include <cstdio>

namespace tarkel::cycle {

QString RateText(std::int32_t successes, std::int32_t attempts) {
    if (successes < 1) return QStringLiteral("0%");
    // Each step is stored in a float, which rounds it to single precision even
    // where the hardware would carry more between the steps.
    const float quotient = static_cast<float>(successes) / static_cast<float>(attempts);
    const float percent = quotient * 100.0f;
    // The C library prints the value; Qt's own formatting rounds an exact
    // half away from zero (3.125 to "3.13") where printf gives "3.12".
    char text[32];
    std::snprintf(text, sizeof text, "%6.2f%%", static_cast<double>(percent));
    return QString::fromLatin1(text);
}

}  // namespace tarkel::cycle
