// Response-time summary of a set of device calls: minimum, median, 95th
// percentile and maximum, from every sample (in microseconds).
//
// The median is the middle sample, or the mean of the two middle samples when
// the count is even. The 95th percentile is the nearest-rank value: the
// smallest sample that at least 95 % of the samples do not exceed (the sample
// at rank ceil(0.95 n), counting from 1).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarkel::runner {

struct TimeSummary {
    double minMs = 0;
    double medianMs = 0;
    double p95Ms = 0;
    double maxMs = 0;
};

// Over samples already sorted in ascending order; neither may be empty.
double MedianOfSorted(std::span<const std::int64_t> sorted);
std::int64_t NearestRankOfSorted(std::span<const std::int64_t> sorted, int percent);

// nullopt when there are no samples.
std::optional<TimeSummary> Summarise(std::vector<std::int64_t> microseconds);

}  // namespace tarkel::runner
