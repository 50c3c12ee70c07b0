// COMn parsing and the port directory default shared with the simulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "port_names.h"
#include "test_support.h"

namespace tarkel::bus {
namespace {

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
        ScopedEnv a("TARKEL_PORT_DIR", c.portDir), b("XDG_RUNTIME_DIR", c.runtime), d("HOME", c.home);
        EXPECT_EQ(PortDirectory(), c.expected);
    }
    EXPECT_EQ(PortLinkPath("/tmp/p", 12), "/tmp/p/COM12");
}

TEST(RouteComPort, ThePortDirectoryWhenItExistsElseTheLegacyPort) {
    test::TempDir root;
    const std::string dir = (root.Path() / "ports").string();
    const std::string missing = (root.Path() / "none").string();
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink("/dev/null", dir + "/COM3");
    std::filesystem::create_symlink(dir + "/gone", dir + "/COM5");  // an adapter unplugged behind a by-id name
    struct Case {
        std::string portDir;
        unsigned n;
        ComRoute route;
        std::string path;
    };
    const Case cases[] = {
        {dir, 3, ComRoute::Link, dir + "/COM3"},
        {dir, 5, ComRoute::Link, dir + "/COM5"},
        {dir, 4, ComRoute::NoSuchPort, dir + "/COM4"},
        {missing, 4, ComRoute::LegacyDevice, "/d/ttyS3"},
        {"", 1, ComRoute::LegacyDevice, "/d/ttyS0"},
        {dir + "/COM3", 1, ComRoute::LegacyDevice, "/d/ttyS0"},  // not a folder
    };
    for (const Case& c : cases) {
        const ComPath routed = RouteComPort(c.n, c.portDir, "/d");
        EXPECT_EQ(routed.route, c.route) << c.portDir << " COM" << c.n;
        EXPECT_EQ(routed.path, c.path) << c.portDir << " COM" << c.n;
    }
}

}  // namespace
}  // namespace tarkel::bus
