// The success-rate text of a cycle-test operation.
#pragma once

#include <QString>
#include <cstdint>

namespace tarkel::cycle {

// "0%" while there is no success yet; otherwise successes / attempts * 100,
// both steps in single precision (as the console has always shown it, so
// 23 of 160 reads " 14.38%", not the double-precision " 14.37%"), printed
// by the C library with "%6.2f%%", so an exact half such as 3.125 is rounded
// as the platform's printf rounds it ("  3.12%" with glibc).
QString RateText(std::int32_t successes, std::int32_t attempts);

}  // namespace tarkel::cycle
