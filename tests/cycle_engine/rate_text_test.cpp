#include <gtest/gtest.h>

#include "rate_text.h"

namespace {

struct RateCase {
    std::int32_t successes;
    std::int32_t attempts;
    const char* text;
};

class RateTextTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateTextTest, MatchesTheConsolesSinglePrecisionText) {
    const RateCase& c = GetParam();
    EXPECT_EQ(tarkel::cycle::RateText(c.successes, c.attempts).toStdString(), c.text)
        << c.successes << " of " << c.attempts;
}

INSTANTIATE_TEST_SUITE_P(Table, RateTextTest,
                         ::testing::Values(RateCase{0, 0, "0%"},  // no attempt yet
                                           RateCase{0, 1, "0%"},  // first attempt failed
                                           RateCase{0, 250, "0%"},
                                           RateCase{-3, 10, "0%"},  // below one success is always "0%"
                                           RateCase{1, 1, "100.00%"}, RateCase{1, 2, " 50.00%"},
                                           RateCase{2, 3, " 66.67%"}, RateCase{1, 3, " 33.33%"},
                                           RateCase{23, 160, " 14.38%"},    // single precision gives 14.375 exactly
                                           RateCase{1, 100000, "  0.00%"},  // padded to six characters
                                           RateCase{999, 1000, " 99.90%"}, RateCase{1, 8, " 12.50%"},
                                           // Exact halves in single precision: glibc's printf rounds them to
                                           // the even digit, where rounding half up would differ.
                                           RateCase{1, 32, "  3.12%"},    // 3.125
                                           RateCase{5, 32, " 15.62%"},    // 15.625
                                           RateCase{3, 32, "  9.38%"}));  // 9.375

}  // namespace
