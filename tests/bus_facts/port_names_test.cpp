// COMn parsing and the port directory default shared with the simulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "port_names.h"
#include "test_support.h"

namespace tarkel::bus {
namespace {

// The prefix matches in any letter case, and the number must be 1 to 256, written without a
// leading zero, a sign or anything after it. The rows on both sides of each limit (COM0 and COM1,
// COM256 and COM257) pin the range.
TEST(ParseComName, Table) {
    struct Case {
        const char* name;
        std::optional<unsigned> n;
    };
    const Case cases[] = {
        {"COM1", 1u},
        {"com7", 7u},
        {"CoM30", 30u},
        {"COM256", 256u},
        {"COM0", std::nullopt},
        {"COM01", std::nullopt},
        {"COM257", std::nullopt},
        {"COM", std::nullopt},
        {"", std::nullopt},
        {"COM1 ", std::nullopt},
        {"COMx", std::nullopt},
        {"LPT1", std::nullopt},
        {"COM-1", std::nullopt},
        {"COM1000", std::nullopt},
        {"/dev/ttyS0", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseComName(c.name), c.n) << '"' << c.name << '"';
}

using test::ScopedEnv;

// The first variable that holds something wins: TARKEL_PORT_DIR is taken as it stands, while
// XDG_RUNTIME_DIR and HOME get a subfolder added. The second row shows that an empty
// TARKEL_PORT_DIR counts like an unset one. With none of the three, the result is an empty path.
TEST(PortDirectory, PrecedenceOfTheVariables) {
    struct Case {
        const char* portDir;
        const char* runtime;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/tmp/p", "/run/user/5", "/home/u", "/tmp/p"},
        {"", "/run/user/5", "/home/u", "/run/user/5/tarkel/ports"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/state/tarkel/ports"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // Each row sets all three variables, so the result does not depend on the environment the
        // tests are started in.
        ScopedEnv a("TARKEL_PORT_DIR", c.portDir), b("XDG_RUNTIME_DIR", c.runtime), d("HOME", c.home);
        EXPECT_EQ(PortDirectory(), c.expected);
    }
    EXPECT_EQ(PortLinkPath("/tmp/p", 12), "/tmp/p/COM12");
}

// Whether a folder exists never sends COMn elsewhere: the legacy port only
// when the user chose the legacy names, and then always.
TEST(RouteComPort, TheLinkOrNoPortUnlessTheLegacyNamesAreChosen) {
    test::TempDir root;
    const std::string dir = (root.Path() / "ports").string();
    const std::string missing = (root.Path() / "none").string();
    std::filesystem::create_directories(dir);
    // COM3 leads to something that exists, COM5 to a target that is never created. Both rows
    // expect the Link route, so routing has to look at the link itself: a check that follows
    // links, as std::filesystem::exists does, would report COM5 as missing.
    std::filesystem::create_symlink("/dev/null", dir + "/COM3");
    std::filesystem::create_symlink(dir + "/gone", dir + "/COM5");  // an adapter unplugged behind a by-id name
    struct Case {
        std::string portDir;
        unsigned n;
        bool legacy;
        ComRoute route;
        std::string path;
        ComRule rule;
    };
    // The path is filled in even when there is no such port, so that a message can name the link
    // that was looked for. Legacy device numbers count from zero: COM4 becomes /d/ttyS3.
    const Case cases[] = {
        {dir, 3, false, ComRoute::Link, dir + "/COM3", ComRule::PortDirectory},
        {dir, 5, false, ComRoute::Link, dir + "/COM5", ComRule::PortDirectory},
        {dir, 4, false, ComRoute::NoSuchPort, dir + "/COM4", ComRule::PortDirectory},
        // udev took the folder away with its last link: still no port, never /d/ttyS3.
        {missing, 4, false, ComRoute::NoSuchPort, missing + "/COM4", ComRule::None},
        {"", 1, false, ComRoute::NoSuchPort, "$TARKEL_PORT_DIR/COM1", ComRule::None},
        {dir + "/COM3", 1, false, ComRoute::NoSuchPort, dir + "/COM3/COM1", ComRule::None},  // not a folder
        // Chosen: the legacy port whatever the port directory holds.
        {missing, 4, true, ComRoute::LegacyDevice, "/d/ttyS3", ComRule::LegacyNames},
        {"", 1, true, ComRoute::LegacyDevice, "/d/ttyS0", ComRule::LegacyNames},
        {dir, 3, true, ComRoute::LegacyDevice, "/d/ttyS2", ComRule::LegacyNames},
    };
    for (const Case& c : cases) {
        const ComPath routed = RouteComPort(c.n, c.portDir, "/d", c.legacy);
        EXPECT_EQ(routed.route, c.route) << c.portDir << " COM" << c.n << " legacy " << c.legacy;
        EXPECT_EQ(routed.path, c.path) << c.portDir << " COM" << c.n << " legacy " << c.legacy;
        // The rule is asked for without a port number, so it depends only on the folder and the
        // legacy choice. That is why COM4 has the PortDirectory rule in the existing folder
        // although its link is missing, but None when the folder is missing too.
        EXPECT_EQ(ComRuleOf(c.portDir, c.legacy), c.rule) << c.portDir << " legacy " << c.legacy;
    }
}

// Only the exact text "1" counts; "yes" and "1 " with a trailing blank leave the legacy names off.
TEST(RouteComPort, OnlyTARKEL_LEGACY_PORTS_1ChoosesTheLegacyNames) {
    const struct {
        const char* value;
        bool chosen;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"yes", false}, {"1 ", false}, {"1", true}};
    for (const auto& c : cases) {
        ScopedEnv legacy("TARKEL_LEGACY_PORTS", c.value);
        EXPECT_EQ(LegacyPortsChosen(), c.chosen) << (c.value ? c.value : "(unset)");
        // The legacy argument is left out here, so the call has to take it from the environment.
        // The port directory is empty, which leaves the variable alone to decide between the two
        // routes.
        EXPECT_EQ(RouteComPort(2, "", "/d").route, c.chosen ? ComRoute::LegacyDevice : ComRoute::NoSuchPort)
            << "the default reads the setting: " << (c.value ? c.value : "(unset)");
    }
}

TEST(NoSuchPortText, NamesTheLinkAndBothWaysToMakeThePort) {
    test::TempDir root;
    const std::string dir = root.Path().string();
    const std::string missing = dir + "/none";
    // The advice is kept in two pieces because the last case puts its hint about TARKEL_PORT_DIR
    // between them.
    const std::string ways = "; make it with: tarkel_ports link COM3 DEVICE";
    const std::string legacy = ", or set TARKEL_LEGACY_PORTS=1 to open /d/ttyS2 as COM3";
    // The three cases differ in what is missing: only the link, the link and its folder, or the
    // setting that names a folder. In the last one the variable's name stands in the path's place.
    EXPECT_EQ(NoSuchPortText(3, dir, "/d"), "no such port: " + dir + "/COM3 is missing" + ways + legacy);
    EXPECT_EQ(NoSuchPortText(3, missing, "/d"),
              "no such port: " + missing + "/COM3 is missing, and so is its folder" + ways + legacy);
    EXPECT_EQ(NoSuchPortText(3, "", "/d"),
              "no such port: $TARKEL_PORT_DIR/COM3 is missing" + ways + " (after setting TARKEL_PORT_DIR)" + legacy);
}

}  // namespace
}  // namespace tarkel::bus
