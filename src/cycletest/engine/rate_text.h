// The success-rate text of a cycle-test operation.
#pragma once

#include <QString>
#include <cstdint>

namespace tarkel::cycle {

// "0%" while there is no success yet; otherwise successes / attempts * 100,
// both steps in single precision (as the console has always shown it, so
// 23 of 160 reads " 14.38%", not the double-precision " 14.37%"), printed
// with "%6.2f%%".
QString RateText(std::int32_t successes, std::int32_t attempts);

}  // namespace tarkel::cycle
