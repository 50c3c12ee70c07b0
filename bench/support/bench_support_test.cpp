// The benchmarks' bus leaves nothing behind, also when a benchmark gives up
// through Fail() while the bus lives (std::exit skips its destructor).
#include <gtest/gtest.h>

#include <filesystem>

#include "bench_bus.h"
#include "bench_report.h"
#include "test_support.h"

namespace tarkel::bench {
namespace {

// A private temporary folder for the bus's own, and the environment the bus
// sets put back afterwards.
struct PrivateTemp {
    test::TempDir temp;
    test::ScopedEnv tmpdir{"TMPDIR", temp.Path().c_str()};
    test::ScopedEnv ports{"TARKEL_PORT_DIR", nullptr};
    test::ScopedEnv state{"XDG_STATE_HOME", nullptr};
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", nullptr};
    bool Empty() const { return std::filesystem::is_empty(temp.Path()); }
};

TEST(BenchBus, RemovesItsFolderWhenItEnds) {
    PrivateTemp temp;
    {
        BenchBus bus(BusSetup{});
        EXPECT_FALSE(temp.Empty());
    }
    EXPECT_TRUE(temp.Empty());
}

// The death tests fork without starting the program anew ("fast" style), so
// the child ends inside the parent's private folder, which it must leave empty.
TEST(BenchBus, RemovesItsFolderWhenTheBenchmarkFails) {
    GTEST_FLAG_SET(death_test_style, "fast");
    PrivateTemp temp;
    EXPECT_EXIT(
        {
            BenchBus bus(BusSetup{});
            Fail("the line is gone");
        },
        testing::ExitedWithCode(1), "benchmark failed: the line is gone");
    EXPECT_TRUE(temp.Empty());
}

TEST(FailCleanup, RunsOnlyTheLivingOnesNewestFirst) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            FailCleanup first([] { std::fputs("first undone\n", stderr); });
            {
                FailCleanup gone([] { std::fputs("gone undone\n", stderr); });
            }
            FailCleanup second([] { std::fputs("second undone\n", stderr); });
            Fail("stop");
        },
        testing::ExitedWithCode(1), "benchmark failed: stop\nsecond undone\nfirst undone\n$");
}

}  // namespace
}  // namespace tarkel::bench
