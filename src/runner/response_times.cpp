/*
 * Reduces a set of microsecond samples to four figures in milliseconds: Summarise sorts its own
 * copy once, so the median and rank functions only have to index into it, and the division by 1000
 * comes last.
 */
#include "response_times.h"

#include <algorithm>

namespace tarkel::runner {
namespace {

double Milliseconds(double microseconds) { return microseconds / 1000.0; }

}  // namespace

double MedianOfSorted(std::span<const std::int64_t> sorted) {
    const std::size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1) return static_cast<double>(sorted[middle]);
    return (static_cast<double>(sorted[middle - 1]) + static_cast<double>(sorted[middle])) / 2.0;
}

std::int64_t NearestRankOfSorted(std::span<const std::int64_t> sorted, int percent) {
    // ceil(percent * n / 100) in integers, at least rank 1.
    const std::size_t n = sorted.size();
    // Adding 99 makes the integer division round up: 95 % of 20 samples gives 1999 / 100 = 19, of
    // 21 samples 2094 / 100 = 20.
    const std::size_t rank = std::max<std::size_t>(1, (static_cast<std::size_t>(percent) * n + 99) / 100);
    return sorted[rank - 1];
}

std::optional<TimeSummary> Summarise(std::vector<std::int64_t> microseconds) {
    if (microseconds.empty()) return std::nullopt;
    std::sort(microseconds.begin(), microseconds.end());
    return TimeSummary{
        Milliseconds(static_cast<double>(microseconds.front())),
        Milliseconds(MedianOfSorted(microseconds)),
        Milliseconds(static_cast<double>(NearestRankOfSorted(microseconds, 95))),
        Milliseconds(static_cast<double>(microseconds.back())),
    };
}

}  // namespace tarkel::runner
