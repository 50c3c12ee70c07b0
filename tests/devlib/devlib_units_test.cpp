// Inner parts of the device library: port names, log folders, the size cap
// of the trace log, the time budgets, the reason of an open cut to a buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "log_folder.h"
#include "open_error.h"
#include "port_url.h"
#include "ports.h"
#include "test_support.h"
#include "timing.h"
#include "trace_log.h"

namespace tarkel::devlib {
namespace {

using test::ScopedEnv;
using test::TempDir;

// A fake /dev beside the port directory: its legacy ports exist, so a lookup
// that fell back to them would find something to open.
class ResolvePortPathTest : public ::testing::Test {
protected:
    ResolvePortPathTest() {
        std::filesystem::create_directories(Dev());
        for (const char* legacy : {"ttyS0", "ttyS3", "ttyS4"})
            std::filesystem::create_symlink("/dev/null", Dev() / legacy);
    }
    std::filesystem::path Dev() const { return root_.Path() / "dev"; }
    std::filesystem::path PortDir() const { return root_.Path() / "ports"; }
    std::string DevPath(const char* name) const { return (Dev() / name).string(); }

    TempDir root_;
};

TEST_F(ResolvePortPathTest, WithAPortDirectoryOnlyItsLinksNameCOMPorts) {
    ScopedEnv notChosen("TARKEL_LEGACY_PORTS", nullptr);
    std::filesystem::create_directories(PortDir());
    ScopedEnv portDir("TARKEL_PORT_DIR", PortDir().c_str());
    std::filesystem::create_symlink("/dev/null", PortDir() / "COM3");
    std::filesystem::create_symlink(PortDir() / "gone", PortDir() / "COM5");  // dangling: the simulator stopped
    const std::string link = (PortDir() / "COM").string();
    using S = PortPath::Status;
    struct Case {
        const char* name;
        PortPath expected;
    };
    const Case cases[] = {
        {"COM3", {S::Open, link + "3"}},
        {"com3", {S::Open, link + "3"}},
        {"COM5", {S::Open, link + "5"}},
        // The unplugged adapter's link is gone; ttyS3 and ttyS0 exist and must not stand in for it.
        {"COM4", {S::NoSuchPort, link + "4"}},
        {"COM1", {S::NoSuchPort, link + "1"}},
        {"/dev/pts/7", {S::Open, "/dev/pts/7"}},
        {"/", {S::Open, "/"}},
        {nullptr, {S::Malformed, {}}},
        {"", {S::Malformed, {}}},
        {"COM0", {S::Malformed, {}}},
        {"COM", {S::Malformed, {}}},
        {"ttyS0", {S::Malformed, {}}},
        {"dev/ttyS0", {S::Malformed, {}}},
        {" COM3", {S::Malformed, {}}},
    };
    for (const Case& c : cases) {
        const PortPath got = ResolvePortPath(c.name, Dev().string());
        EXPECT_EQ(got.status, c.expected.status) << (c.name ? c.name : "(null)");
        EXPECT_EQ(got.path, c.expected.path) << (c.name ? c.name : "(null)");
    }
}

// The fault this guards against: udev removed the emptied folder of links
// with the adapter's last link, and COMn fell back to the legacy port of the
// same number, sending resets to whatever is on it.
TEST_F(ResolvePortPathTest, AFolderThatVanishesLeavesNoPortAndTheLegacyNamesOnlyWhenChosen) {
    ScopedEnv notChosen("TARKEL_LEGACY_PORTS", nullptr);
    std::filesystem::create_directories(PortDir());
    ScopedEnv portDir("TARKEL_PORT_DIR", PortDir().c_str());
    std::filesystem::create_symlink(Dev() / "ttyS0", PortDir() / "COM1");
    const std::string link = (PortDir() / "COM1").string();
    EXPECT_EQ(ResolvePortPath("COM1", Dev().string()), (PortPath{PortPath::Status::Open, link}));

    std::filesystem::remove_all(PortDir());  // the adapter went away and its folder with it
    const PortPath away = ResolvePortPath("COM1", Dev().string());
    EXPECT_EQ(away.status, PortPath::Status::NoSuchPort);
    EXPECT_EQ(away.path, link) << "the same link, never " << DevPath("ttyS0");
    EXPECT_TRUE(away.note.starts_with("no such port: " + link + " is missing, and so is its folder; make it with"))
        << away.note;
    {
        ScopedEnv a("TARKEL_PORT_DIR", nullptr), b("XDG_RUNTIME_DIR", nullptr), c("HOME", nullptr);
        EXPECT_EQ(ResolvePortPath("COM4", Dev().string()).status, PortPath::Status::NoSuchPort)
            << "no port directory at all is no port either";
    }

    ScopedEnv chosen("TARKEL_LEGACY_PORTS", "1");
    struct Case {
        const char* name;
        PortPath expected;
    };
    const Case cases[] = {
        {"COM1", {PortPath::Status::Open, DevPath("ttyS0")}},
        {"com4", {PortPath::Status::Open, DevPath("ttyS3")}},
        {"/dev/pts/7", {PortPath::Status::Open, "/dev/pts/7"}},
        {"COM0", {PortPath::Status::Malformed, {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolvePortPath(c.name, Dev().string()), c.expected) << c.name;
    EXPECT_EQ(ResolvePortPath("COM5"), (PortPath{PortPath::Status::Open, "/dev/ttyS4"})) << "the real /dev by default";
    std::filesystem::create_directories(PortDir());
    std::filesystem::create_symlink("/dev/null", PortDir() / "COM1");
    std::filesystem::create_symlink("tcp://kiosk-17:4001", PortDir() / "COM4");
    EXPECT_EQ(ResolvePortPath("COM1", Dev().string()), (PortPath{PortPath::Status::Open, DevPath("ttyS0")}))
        << "chosen, the legacy names hold whatever the port directory holds";
    EXPECT_EQ(ResolvePortPath("COM4", Dev().string()), (PortPath{PortPath::Status::Open, DevPath("ttyS3")}))
        << "a network port's link too";
    EXPECT_EQ(bus::ComNetworkUrl(4), std::nullopt) << "nor does the console's discovery list COM4 from its link";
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
    EXPECT_EQ(MapLogFolder("C:\\ovra\\tarkel\\"),
              std::filesystem::path("/home/op/.local/state/tarkel/log/c/ovra/tarkel"));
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

// A reason cut to the caller's buffer ends on a whole UTF-8 character and is
// always terminated.
TEST(OpenReason, CutToTheBufferOnACharacterBoundary) {
    const std::string text = "COM3 \xE7\xAB\xAF\xE5\x8F\xA3";  // "COM3 " and two three-byte characters
    struct Case {
        int size;
        std::string expected;
    };
    const Case cases[] = {
        {1, ""}, {5, "COM3"}, {6, "COM3 "}, {8, "COM3 "}, {9, "COM3 \xE7\xAB\xAF"}, {12, text}, {100, text},
    };
    for (const Case& c : cases) {
        char buffer[100];
        std::memset(buffer, 'x', sizeof buffer);
        CopyReason(text, buffer, c.size);
        EXPECT_EQ(std::string(buffer), c.expected) << c.size;
    }
    char untouched = 'x';
    CopyReason(text, &untouched, 0);
    EXPECT_EQ(untouched, 'x');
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
