// The tarkel_ports program on a fake machine: its output, its one-line
// refusals and its exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>

#include "fake_machine.h"

extern char** environ;

namespace tarkel::ports::testing {
namespace {

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

std::string ReadAll(const fs::path& file) {
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// tarkel_ports with `args`, its standard output and error caught in files.
ProgramRun RunPorts(std::vector<std::string> args) {
    test::TempDir outputs;
    const fs::path out = outputs.Path() / "out", err = outputs.Path() / "err";
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.insert(args.begin(), TARKEL_PORTS_EXE);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ProgramRun run;
    pid_t pid = -1;
    if (::posix_spawn(&pid, TARKEL_PORTS_EXE, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::posix_spawn_file_actions_destroy(&actions);
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
}

class PortsProgram : public ::testing::Test {
protected:
    // The fake machine's roots as options, then `args`.
    ProgramRun Ports(const std::vector<std::string>& args) {
        std::vector<std::string> full = {"--sys", machine_.Sys().string(), "--dev", machine_.Dev().string()};
        full.insert(full.end(), args.begin(), args.end());
        return RunPorts(full);
    }

    FakeMachine machine_;
    test::ScopedEnv portDir_{"TARKEL_PORT_DIR", machine_.PortDir().c_str()};
    test::ScopedEnv legacyNames_{"TARKEL_LEGACY_PORTS", nullptr};
};

TEST_F(PortsProgram, LinkListAndUnlinkInTheLibrarysPortDirectory) {
    const ProgramRun linked = Ports({"link", "COM3", machine_.ById().string()});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.out, "COM3 -> " + machine_.ById().string() + " (now /dev/zero)\n");
    EXPECT_EQ(linked.err, "");
    EXPECT_TRUE(fs::is_symlink(machine_.PortDir() / "COM3")) << "TARKEL_PORT_DIR, as the library reads it";

    for (const std::vector<std::string>& list : {std::vector<std::string>{}, {"list"}}) {
        const ProgramRun listed = Ports(list);
        EXPECT_EQ(listed.status, 0);
        EXPECT_TRUE(listed.out.starts_with("Port directory: " + machine_.PortDir().string() + "\nDEVICE "))
            << listed.out;
        EXPECT_NE(listed.out.find((machine_.Dev() / "ttyUSB0").string() + "  COM3  ftdi_sio  0403:6001"),
                  std::string::npos)
            << listed.out;
    }

    const ProgramRun removed = Ports({"unlink", "COM3"});
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(removed.out, "removed COM3 (it led to " + machine_.ById().string() + ")\n");

    const fs::path elsewhere = machine_.Root() / "elsewhere";
    EXPECT_EQ(Ports({"--port-dir", elsewhere.string(), "link", "COM4", machine_.ById().string()}).status, 0);
    EXPECT_TRUE(fs::is_symlink(elsewhere / "COM4")) << "--port-dir wins over the environment";
}

TEST_F(PortsProgram, TheListSaysWhichRuleTheEnvironmentChose) {
    {
        test::ScopedEnv chosen("TARKEL_LEGACY_PORTS", "1");
        const ProgramRun listed = Ports({});
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_TRUE(listed.out.starts_with("Port names: COMn is " + (machine_.Dev() / "ttyS<n-1>").string() +
                                           " (TARKEL_LEGACY_PORTS=1 chose the legacy names)"))
            << listed.out;
    }
    test::ScopedEnv notChosen("TARKEL_LEGACY_PORTS", "0");
    const ProgramRun listed = Ports({});
    EXPECT_TRUE(listed.out.starts_with("Port directory: " + machine_.PortDir().string() + " (missing): no COMn opens"))
        << listed.out;
}

TEST_F(PortsProgram, RefusalsAreOneLineOnStandardErrorAndExitTwo) {
    machine_.ComLink("COM3", machine_.ById());
    const struct {
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {{"link", "COM31", machine_.ById().string()}, "'COM31' is not a port name from COM1 to COM30"},
        {{"link", "COM4", (machine_.Root() / "nothing").string()},
         (machine_.Root() / "nothing").string() + " is not a character device: No such file or directory"},
        {{"link", "COM3", machine_.ById().string()},
         "COM3 already leads to " + machine_.ById().string() + "; give --replace to point it elsewhere"},
        {{"unlink", "COM5"}, "there is no COM5 in " + machine_.PortDir().string()},
        {{"link", "COM4"}, "usage: tarkel_ports link COMn TARGET (see tarkel_ports --help)"},
        {{"unlink"}, "usage: tarkel_ports unlink COMn (see tarkel_ports --help)"},
        {{"plug", "COM4"}, "unknown command 'plug' (list, link or unlink) (see tarkel_ports --help)"},
        {{"--bogus"}, "unknown option 'bogus' (see tarkel_ports --help)"},
    };
    for (const auto& [args, err] : refused) {
        const ProgramRun run = Ports(args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.err, "tarkel_ports: " + err + "\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(fs::read_symlink(machine_.PortDir() / "COM3"), machine_.ById());
    const ProgramRun replaced = Ports({"link", "--replace", "COM3", (machine_.Dev() / "ttyACM0").string()});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(fs::read_symlink(machine_.PortDir() / "COM3"), machine_.Dev() / "ttyACM0");
}

TEST(PortsProgramHelp, NamesTheCommandsTheOptionsAndTheExitStatus) {
    const ProgramRun help = RunPorts({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: tarkel_ports [options] [list | link COMn TARGET | unlink COMn]\n"))
        << help.out;
    for (const char* part : {"--replace", "--port-dir <DIR>", "--dev <DIR>", "--sys <DIR>", "link COMn TARGET",
                             "unlink COMn", "COM1 to COM30", "TARKEL_LEGACY_PORTS=1", "Exit status: 0 done, 1 "}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
}

}  // namespace
}  // namespace tarkel::ports::testing
