// COMn parsing and the port directory default shared with the simulator.
#include <gtest/gtest.h>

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
        {"COM1", 1u},     {"com7", 7u},       {"CoM30", 30u},     {"COM256", 256u},
        {"COM0", std::nullopt},   {"COM01", std::nullopt},  {"COM257", std::nullopt},
        {"COM", std::nullopt},    {"", std::nullopt},       {"COM1 ", std::nullopt},
        {"COMx", std::nullopt},   {"LPT1", std::nullopt},   {"COM-1", std::nullopt},
        {"COM1000", std::nullopt}, {"/dev/ttyS0", std::nullopt},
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

}  // namespace
}  // namespace tarkel::bus
