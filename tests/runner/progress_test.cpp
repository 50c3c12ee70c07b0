// The progress line: its text, its rate limit, and in place on a terminal
// against one line per update elsewhere.
#include <gtest/gtest.h>

#include <sstream>

#include "progress_line.h"

namespace tarkel::runner {
namespace {

using namespace std::chrono_literals;
using Clock = RateLimiter::Clock;

// The fraction of a second is dropped, not rounded: 3723.999 s shows as 1:02:03. The rate is
// padded to the width of 100.00%, hence two blanks before 95.00%, while a rate of zero is a bare
// 0%.
TEST(ProgressLine, ShowsPassesTimeAndEveryOperationWithTheConsoleRateText) {
    const ProgressSnapshot snapshot{
        12, 3723s + 999ms, {{Operation::Scan, 40, 38}, {Operation::Eject, 1, 0}, {Operation::Retain, 3, 3}}};
    EXPECT_EQ(FormatProgress(snapshot), "passes 12  1:02:03  scan 38/40  95.00%  eject 0/1 0%  retain 3/3 100.00%");
    EXPECT_EQ(FormatProgress({0, 0ms, {}}), "passes 0  0:00:00");
}

TEST(RateLimiter, SaysDueOncePerInterval) {
    struct Step {
        std::chrono::milliseconds at;
        bool due;
    };
    // Due at exactly 250 ms, not at 249. The gap from 300 to 1000 ms yields one update and no
    // backlog, so 1001 is not due again.
    const Step steps[] = {{0ms, true},    {100ms, false}, {249ms, false}, {250ms, true},
                          {300ms, false}, {499ms, false}, {1000ms, true}, {1001ms, false}};
    RateLimiter limiter(250ms);
    const Clock::time_point start = Clock::now();
    for (const Step& step : steps) EXPECT_EQ(limiter.Due(start + step.at), step.due) << step.at.count();
}

ProgressSnapshot Passes(std::uint64_t passes) { return {passes, 0ms, {}}; }

TEST(ProgressLine, InPlaceOnATerminal) {
    std::ostringstream out;
    ProgressLine line(out, true, 100ms, true);
    const Clock::time_point start = Clock::now();
    // Offer takes a function, not a snapshot, so the cost of making one falls only on updates that
    // are shown.
    line.Offer([] { return Passes(7); }, start);
    line.Offer([] { return Passes(8); }, start + 50ms);  // too soon
    line.Offer([] { return Passes(10); }, start + 150ms);
    line.Finish({9, 0ms, {}});  // a shorter text blanks out the rest of the longer one
    EXPECT_EQ(out.str(), "\rpasses 7  0:00:00\rpasses 10  0:00:00\rpasses 9  0:00:00 \n");
}

TEST(ProgressLine, OneLineAnUpdateElsewhere) {
    std::ostringstream out;
    ProgressLine line(out, false, 100ms, true);
    const Clock::time_point start = Clock::now();
    line.Offer([] { return Passes(1); }, start);
    // One millisecond short of the interval, so this snapshot is dropped for good; the next line
    // shows 3, not 2.
    line.Offer([] { return Passes(2); }, start + 99ms);
    line.Offer([] { return Passes(3); }, start + 100ms);
    // Finish takes no time and isn't held back by the interval: the final figures always appear.
    line.Finish(Passes(4));
    EXPECT_EQ(out.str(), "passes 1  0:00:00\npasses 3  0:00:00\npasses 4  0:00:00\n");
}

TEST(ProgressLine, QuietShowsNothing) {
    std::ostringstream out;
    ProgressLine line(out, true, 100ms, false);
    bool made = false;
    line.Offer(
        [&] {
            made = true;
            return Passes(1);
        },
        Clock::now());
    // The last constructor argument, false, silences Finish as well as Offer.
    line.Finish(Passes(2));
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(made) << "no snapshot is made for nothing";
}

}  // namespace
}  // namespace tarkel::runner
