// Response times of device calls: a summary (minimum, median, 95th percentile,
// maximum) and a histogram, both from every sample.
//
// The median is the middle sample, or the mean of the two middle samples when
// the count is even. The 95th percentile is the nearest-rank value: the
// smallest sample that at least 95 % of the samples do not exceed (the sample
// at rank ceil(0.95 n), counting from 1).
//
// The histogram's bins have one width from the ladder 0.1, 0.2, 0.5, 1, 2,
// 5, ... ms: the narrowest that covers the samples in at most
// kHistogramMaxBins bins. Its first bin starts at the largest multiple of the
// width not above the fastest sample. The reports carry the bins, so a run is
// drawn afterwards exactly as the console drew it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tarkel::callstats {

struct TimeSummary {
    double minMs = 0;
    double medianMs = 0;
    double p95Ms = 0;
    double maxMs = 0;
};

// nullopt when there are no samples.
std::optional<TimeSummary> Summarise(std::vector<std::int64_t> microseconds);

inline constexpr std::size_t kHistogramMaxBins = 40;

struct TimeHistogram {
    std::int64_t firstUs = 0;  // where the first bin starts
    std::int64_t binUs = 0;    // every bin's width
    std::vector<std::uint64_t> counts;

    double FirstMs() const { return static_cast<double>(firstUs) / 1000.0; }
    double BinMs() const { return static_cast<double>(binUs) / 1000.0; }
    bool operator==(const TimeHistogram&) const = default;
};

// nullopt when there are no samples.
std::optional<TimeHistogram> MakeHistogram(const std::vector<std::int64_t>& microseconds);

}  // namespace tarkel::callstats
