// Response-time histograms: the bins the console draws and the reports carry.
#include <gtest/gtest.h>

#include <numeric>

#include "response_times.h"

namespace tarkel::callstats {
namespace {

struct HistogramCase {
    const char* name;
    std::vector<std::int64_t> microseconds;
    // Filled in the order first bin's start, bin width, counts, with both times in microseconds.
    TimeHistogram expected;
};

// The first bin starts at the lowest sample rounded down to a multiple of the width, so 17950 with
// width 100 starts at 17900. A sample's bin is its own quotient less the lowest one's: 18020 gives
// 180 - 179 = 1.
TEST(ResponseTimeHistogram, TheNarrowestLadderWidthThatFitsFortyBins) {
    const std::vector<HistogramCase> cases{
        {"one sample: one bin of the narrowest width", {17950}, {17900, 100, {1}}},
        {"two close samples", {17950, 18020}, {17900, 100, {1, 1}}},
        {"a bin's start belongs to it, its end to the next", {200, 299, 300}, {200, 100, {2, 1}}},
        // 0.1 .. 4.0 ms is 40 bins of 0.1 ms; 4.05 ms needs a wider bin.
        {"exactly forty narrow bins",
         {100, 4099},
         {100, 100,
          [] {
              // 4099 / 100 = 40 and 100 / 100 = 1, so the span is 40 - 1 + 1 = 40 bins, just
              // within the limit.
              std::vector<std::uint64_t> counts(40, 0);
              counts.front() = counts.back() = 1;
              return counts;
          }()}},
        {"one past forty: 0.2 ms bins",
         {100, 4100},
         {0, 200,
          [] {
              // Width 100 would need 41 - 1 + 1 = 41 bins. With 200 the quotients are 20 and 0,
              // which makes 21 bins starting at 0.
              std::vector<std::uint64_t> counts(21, 0);
              counts.front() = counts.back() = 1;
              return counts;
          }()}},
        // A no-answer at ~48 ms among ~18 ms answers: 1 ms bins from 17 ms.
        {"a timeout among fast answers",
         {17900, 18100, 18300, 48200},
         {17000, 1000,
          [] {
              // Width 500 would need 96 - 35 + 1 = 62 bins; width 1000 needs 48 - 17 + 1 = 32.
              // Empty bins between the answers and the timeout stay in the list.
              std::vector<std::uint64_t> counts(32, 0);
              counts[0] = 1;
              counts[1] = 2;
              counts[31] = 1;
              return counts;
          }()}},
        {"seconds",
         {1000, 2'500'000},
         {0, 100'000,
          [] {
              // Width 50,000 would need 51 bins; with 100,000 the last sample falls in bin 25.
              std::vector<std::uint64_t> counts(26, 0);
              counts[0] = 1;
              counts[25] = 1;
              return counts;
          }()}},
    };
    for (const HistogramCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TimeHistogram> histogram = MakeHistogram(c.microseconds);
        ASSERT_TRUE(histogram);
        EXPECT_EQ(*histogram, c.expected);
    }
    // No samples give no histogram, rather than one with no bins.
    EXPECT_FALSE(MakeHistogram({}));
}

TEST(ResponseTimeHistogram, EverySampleIsCountedOnceWithinTheBinLimit) {
    std::vector<std::int64_t> samples;
    std::uint64_t state = 12345;
    for (int i = 0; i < 5000; ++i) {
        // Unsigned arithmetic wraps by definition, and the fixed seed gives the same samples on
        // every run.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift leaves 24 bits, so the cast cannot turn negative and samples lie in 150 ..
        // 900,149.
        samples.push_back(static_cast<std::int64_t>(state >> 40) % 900'000 + 150);
    }
    const std::optional<TimeHistogram> histogram = MakeHistogram(samples);
    ASSERT_TRUE(histogram);
    EXPECT_LE(histogram->counts.size(), kHistogramMaxBins);
    EXPECT_EQ(std::accumulate(histogram->counts.begin(), histogram->counts.end(), std::uint64_t{0}), samples.size());
    EXPECT_EQ(histogram->firstUs % histogram->binUs, 0);
    const auto [lowest, highest] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_LE(histogram->firstUs, *lowest);
    // Strictly greater, because a bin's end belongs to the next bin.
    EXPECT_GT(histogram->firstUs + histogram->binUs * static_cast<std::int64_t>(histogram->counts.size()), *highest);
    // One step narrower would not fit.
    const std::int64_t ladder[] = {100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000};
    const auto* width = std::find(std::begin(ladder), std::end(ladder), histogram->binUs);
    ASSERT_NE(width, std::end(ladder));
    // The narrowest width has no step before it, so there is nothing to compare and the pointer
    // must not move back.
    if (width != std::begin(ladder)) {
        const std::int64_t narrower = *(width - 1);
        EXPECT_GT(*highest / narrower - *lowest / narrower + 1, static_cast<std::int64_t>(kHistogramMaxBins));
    }
}

}  // namespace
}  // namespace tarkel::callstats
