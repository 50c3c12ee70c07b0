// Inner parts of the device library: port names, log folders, the size cap
// of the trace log, the time budgets.
#include <gtest/gtest.h>

#include <fstream>

#include "log_folder.h"
#include "ports.h"
#include "test_support.h"
#include "timing.h"
#include "trace_log.h"

namespace tarkel::devlib {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(ResolvePortPath, Table) {
    TempDir dir;
    ScopedEnv portDir("TARKEL_PORT_DIR", dir.Path().c_str());
    std::filesystem::create_symlink("/dev/null", dir.Path() / "COM3");
    std::filesystem::create_symlink(dir.Path() / "gone", dir.Path() / "COM5");  // dangling: the simulator stopped
    const std::string link3 = (dir.Path() / "COM3").string();
    const std::string link5 = (dir.Path() / "COM5").string();
    struct Case {
        const char* name;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"COM3", link3},
        {"com3", link3},
        {"COM5", link5},
        {"COM4", "/dev/ttyS3"},
        {"COM1", "/dev/ttyS0"},
        {"/dev/pts/7", "/dev/pts/7"},
        {"/", "/"},
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"COM0", std::nullopt},
        {"COM", std::nullopt},
        {"ttyS0", std::nullopt},
        {"dev/ttyS0", std::nullopt},
        {" COM3", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolvePortPath(c.name), c.path) << (c.name ? c.name : "(null)");
}

TEST(ResolvePortPath, WithoutAnyPortDirectoryFallsBack) {
    ScopedEnv a("TARKEL_PORT_DIR", nullptr), b("XDG_RUNTIME_DIR", nullptr), c("HOME", nullptr);
    EXPECT_EQ(ResolvePortPath("COM2"), "/dev/ttyS1");
}

TEST(MapLogFolder, Table) {
    ScopedEnv state("XDG_STATE_HOME", "/st");
    struct Case {
        const char* folder;
        std::optional<std::filesystem::path> mapped;
    };
    const Case cases[] = {
        {"C:\\ovra\\tarkel\\", "/st/tarkel/log/c/ovra/tarkel"},
        {"c:/ovra/tarkel", "/st/tarkel/log/c/ovra/tarkel"},
        {"D:\\logs\\.\\today", "/st/tarkel/log/d/logs/today"},
        {"C:\\", "/st/tarkel/log/c"},
        {"/var/tmp/tarkel", "/var/tmp/tarkel"},
        {"C:\\ovra\\..\\..\\x", std::nullopt},
        {"/var/../etc", std::nullopt},
        {"..", std::nullopt},
        {"C:ovra", std::nullopt},
        {"C:", std::nullopt},
        {"ovra\\tarkel", std::nullopt},
        {"\\\\server\\share", std::nullopt},
        {"", std::nullopt},
        {"C:\\a\tb", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(MapLogFolder(c.folder), c.mapped) << c.folder;
}

TEST(MapLogFolder, StateFolderDefaultsToHome) {
    ScopedEnv state("XDG_STATE_HOME", nullptr), home("HOME", "/home/op");
    EXPECT_EQ(MapLogFolder("C:\\ovra\\tarkel\\"), std::filesystem::path("/home/op/.local/state/tarkel/log/c/ovra/tarkel"));
    ScopedEnv noHome("HOME", nullptr);
    EXPECT_EQ(MapLogFolder("C:\\ovra\\tarkel\\"), std::nullopt);
}

TEST(TraceLogFile, StopsAtTheSizeCapWithANotice) {
    TempDir dir;
    TraceLog log(100);
    ASSERT_TRUE(log.Enable(dir.Path().string()));
    const std::string line(30, 'x');
    for (int i = 0; i < 10; ++i) log.Write(line);
    std::ifstream in(log.TodaysFile());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 4u);  // three lines of 31 bytes fit in 100, then the notice
    EXPECT_EQ(lines[2], line);
    EXPECT_NE(lines[3].find("size cap"), std::string::npos);
    log.Disable();
    EXPECT_TRUE(log.TodaysFile().empty());
}

TEST(AnswerLimits, FollowTheWireTime) {
    const auto& status = *proto::FindCommand(proto::ToByte(proto::Command::QueryState));
    const auto& barcode = *proto::FindCommand(proto::ToByte(proto::Command::ReadBarcode));
    EXPECT_EQ(WireTime(1, 9600), Micros{1042});  // ten bits, rounded up
    EXPECT_EQ(WireTime(960, 9600), Micros{1'000'000});
    // A full barcode answer (1208 bytes) needs well over a second at 9600 baud.
    EXPECT_GT(LimitsFor(barcode, 9600, kDefaultTurnaround).afterFirstByte, std::chrono::seconds(1));
    // An absent device costs the turnaround budget plus the request's wire time.
    const AnswerLimits fast = LimitsFor(status, 115200, kDefaultTurnaround);
    EXPECT_EQ(fast.firstByte, WireTime(8, 115200) + kDefaultTurnaround + kMargin);
    EXPECT_EQ(fast.afterFirstByte, WireTime(15, 115200) * 3 / 2 + kInterByteGap + kMargin);
    {
        ScopedEnv slow("TARKEL_TURNAROUND_MS", "250");
        EXPECT_EQ(Turnaround(), std::chrono::milliseconds(250));
    }
    for (const char* bad : {"0", "abc", "10001", "-5"}) {
        ScopedEnv slow("TARKEL_TURNAROUND_MS", bad);
        EXPECT_EQ(Turnaround(), kDefaultTurnaround) << bad;
    }
}

}  // namespace
}  // namespace tarkel::devlib
