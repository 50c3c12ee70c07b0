/*
 * Reduces a list of response times in microseconds to four figures in milliseconds and to a
 * histogram of equal bins. Summarise sorts its own copy, and the median and percentile helpers
 * rely on that order. MakeHistogram needs only the lowest and highest sample to settle the bin
 * width, then counts every sample in one pass.
 */
#include "response_times.h"

#include <algorithm>
#include <span>

namespace tarkel::callstats {
namespace {

double Milliseconds(double microseconds) { return microseconds / 1000.0; }

// Over samples sorted in ascending order, never empty.
double MedianOfSorted(std::span<const std::int64_t> sorted) {
    const std::size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1) return static_cast<double>(sorted[middle]);
    return (static_cast<double>(sorted[middle - 1]) + static_cast<double>(sorted[middle])) / 2.0;
}

std::int64_t NearestRankOfSorted(std::span<const std::int64_t> sorted, int percent) {
    // ceil(percent * n / 100) in integers, at least rank 1.
    const std::size_t n = sorted.size();
    // Adding 99 before dividing rounds up: 95 % of 30 samples gives (2850 + 99) / 100 = 29, the
    // 29th smallest.
    const std::size_t rank = std::max<std::size_t>(1, (static_cast<std::size_t>(percent) * n + 99) / 100);
    return sorted[rank - 1];
}

// Floor division that also rounds negative values down.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    // C++ division drops the fraction towards zero, so -150 / 100 is -1; the remainder shows that
    // the floor is -2.
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// 100, 200, 500, 1000, 2000, 5000, ... microseconds.
std::int64_t NextWidth(std::int64_t width) {
    std::int64_t decade = 1;
    while (width >= decade * 10) decade *= 10;
    // The leading digit picks the next step: 200 has decade 100 and step 2, giving 500; 500 has
    // step 5, giving 1000.
    const std::int64_t step = width / decade;
    return step == 1 ? 2 * decade : step == 2 ? 5 * decade : 10 * decade;
}

constexpr std::int64_t kNarrowestBinUs = 100;

}  // namespace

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

std::optional<TimeHistogram> MakeHistogram(const std::vector<std::int64_t>& microseconds) {
    if (microseconds.empty()) return std::nullopt;
    const auto range = std::minmax_element(microseconds.begin(), microseconds.end());
    const std::int64_t lowest = *range.first;
    const std::int64_t highest = *range.second;
    std::int64_t width = kNarrowestBinUs;
    // Counts bins on a grid of multiples of w, not from the lowest sample. Samples 150 and 4120
    // touch bins 1 to 41 at width 100, which is 41 and too many; at width 200 they touch 0 to 20,
    // so 21 bins starting at 0.
    auto binsFor = [&](std::int64_t w) { return FloorDiv(highest, w) - FloorDiv(lowest, w) + 1; };
    while (binsFor(width) > static_cast<std::int64_t>(kHistogramMaxBins)) width = NextWidth(width);

    TimeHistogram histogram;
    histogram.binUs = width;
    histogram.firstUs = FloorDiv(lowest, width) * width;
    histogram.counts.assign(static_cast<std::size_t>(binsFor(width)), 0);
    for (std::int64_t sample : microseconds)
        ++histogram.counts[static_cast<std::size_t>(FloorDiv(sample - histogram.firstUs, width))];
    return histogram;
}

}  // namespace tarkel::callstats
