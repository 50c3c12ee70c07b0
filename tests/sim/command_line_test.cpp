// The tarkel_sim command line: what each option sets, and the line a bad one gives.
#include <gtest/gtest.h>

#include <functional>

#include "command_line.h"
#include "sim_test_support.h"

namespace tarkel::sim::testing {
namespace {

using namespace std::chrono_literals;

// Feeds argument lists to ParseCommandLine and checks either the options that come out or the one
// error line. Lists that should be accepted go through this helper, which also expects the error
// to be empty; refused ones call the parser directly and compare the whole message. The result
// falls into settings for the line, settings for the bus with its feeding and faults, and a few
// for the program itself. The tests cover the defaults, every value in a long command line,
// ranges, repeated options, refusals and the help text.
ProgramOptions Parse(std::vector<std::string> args) {
    const ParsedCommandLine parsed = ParseCommandLine(args);
    // EXPECT and not ASSERT, because GoogleTest allows the fatal form only in functions that
    // return void. After a failure the caller still gets the options and reports its own
    // mismatches too.
    EXPECT_EQ(parsed.error, "");
    return parsed.options;
}

TEST(CommandLine, DefaultsWithoutArguments) {
    const ProgramOptions o = Parse({});
    EXPECT_EQ(o.sim.line.comNumber, 1u);
    // One device at address 0, not an empty list: braces around a number give a vector holding
    // that number.
    EXPECT_EQ(o.sim.bus.devices, Bytes{0});
    EXPECT_FALSE(o.sim.bus.feed.automatic);
    EXPECT_FALSE(o.sim.line.emulateWireTime);
    EXPECT_FALSE(o.sim.line.echo);
    EXPECT_EQ(o.sim.bus.faults.noiseRate, 0.0);
    EXPECT_EQ(o.sim.bus.faults.corruptKind, CorruptKind::Checksum);
    // An interval of zero is what switches unplugging off, so a parsed interval must be above
    // zero; the refusal test holds "0:2" to that.
    EXPECT_EQ(o.sim.line.unplugEvery.every, 0ms) << "no unplugging";
    EXPECT_FALSE(o.quitOnEof);
    EXPECT_FALSE(o.help);
}

TEST(CommandLine, FullCommandLine) {
    // Both ways of giving a value appear, "--baud=115200" in one argument and the others in two.
    // No option here relies on its default, so a value stored in the wrong field shows up below.
    const ProgramOptions o = Parse({"--port",
                                    "com7",
                                    "--devices",
                                    "0,3,12",
                                    "--baud=115200",
                                    "--emulate-wire-time",
                                    "--seed",
                                    "42",
                                    "--auto-feed",
                                    "--feed-side",
                                    "rear",
                                    "--feed-delay",
                                    "250",
                                    "--qr-share",
                                    "0.5",
                                    "--fail-rate",
                                    "EJECT_OUT=0.1",
                                    "--fail-rate",
                                    "0x60=0.2:BARCODE_UNREADABLE",
                                    "--drop-rate",
                                    "query_state=0.05",
                                    "--silent",
                                    "3",
                                    "--slow",
                                    "40",
                                    "--corrupt",
                                    "0.01",
                                    "--corrupt-kind",
                                    "sequence",
                                    "--fault",
                                    "12",
                                    "--firmware",
                                    "V 9",
                                    "--record-file",
                                    "/tmp/r.json",
                                    "--quit-on-eof",
                                    "--port-dir",
                                    "/tmp/p",
                                    "--replace",
                                    "--echo",
                                    "--noise",
                                    "0.2",
                                    "--unplug-every",
                                    "30:1.5"});
    // The port was written "com7", so the name is accepted in lower case and only its number is
    // kept.
    EXPECT_EQ(o.sim.line.comNumber, 7u);
    EXPECT_EQ(o.sim.bus.devices, (Bytes{0, 3, 12}));
    EXPECT_EQ(o.sim.line.baud, 115200);
    EXPECT_TRUE(o.sim.line.emulateWireTime);
    EXPECT_EQ(o.sim.bus.seed, 42u);
    EXPECT_TRUE(o.sim.bus.feed.automatic);
    EXPECT_EQ(o.sim.bus.feed.side, CardSide::Rear);
    EXPECT_EQ(o.sim.bus.feed.delay, 250ms);
    EXPECT_DOUBLE_EQ(o.sim.bus.feed.qrShare, 0.5);
    const auto& fail = o.sim.bus.faults.failRate;
    // Has to hold before the lookups below, because at() throws for a command that has no rule.
    ASSERT_EQ(fail.size(), 2u);
    EXPECT_DOUBLE_EQ(fail.at(Code(Command::EjectOut)).rate, 0.1);
    // EJECT_OUT=0.1 names no status, and BUSY is what such a rule refuses with.
    EXPECT_EQ(fail.at(Code(Command::EjectOut)).status, Status::Busy);
    // The rule was given as 0x60, so a command can be named by its code as well; the status was
    // given by name after the colon.
    EXPECT_EQ(fail.at(Code(Command::ReadBarcode)).status, Status::BarcodeUnreadable);
    // Written "query_state" on the command line: command names are matched without regard to case.
    EXPECT_DOUBLE_EQ(o.sim.bus.faults.dropRate.at(Code(Command::QueryState)), 0.05);
    EXPECT_EQ(o.sim.bus.faults.silent, std::set<std::uint8_t>{3});
    EXPECT_EQ(o.sim.bus.faults.machineFault, std::set<std::uint8_t>{12});
    EXPECT_EQ(o.sim.bus.faults.slow, 40ms);
    EXPECT_DOUBLE_EQ(o.sim.bus.faults.corruptRate, 0.01);
    EXPECT_EQ(o.sim.bus.faults.corruptKind, CorruptKind::Sequence);
    // The space is kept, since the value arrives as one argument and is not split again.
    EXPECT_EQ(o.sim.bus.firmware, "V 9");
    EXPECT_EQ(o.recordFile, "/tmp/r.json");
    EXPECT_TRUE(o.quitOnEof);
    EXPECT_EQ(o.sim.line.portDir, "/tmp/p");
    EXPECT_TRUE(o.sim.line.replaceLink);
    EXPECT_TRUE(o.sim.line.echo);
    EXPECT_DOUBLE_EQ(o.sim.bus.faults.noiseRate, 0.2);
    EXPECT_EQ(o.sim.line.unplugEvery.every, 30s);
    // Both halves of "30:1.5" are in seconds and may have a fraction, so 1.5 becomes 1500 ms.
    EXPECT_EQ(o.sim.line.unplugEvery.length, 1500ms);
}

TEST(CommandLine, AllCommandsAndAddressRanges) {
    const ProgramOptions o = Parse({"--fail-rate", "ALL=0.5:3", "--devices", "0-2,9,0xC-15"});
    // ALL is spread out into one rule for each known command, so later code looks up a single
    // command and needs no case for ALL.
    EXPECT_EQ(o.sim.bus.faults.failRate.size(), proto::AllCommands().size());
    // A status can be given by number too: the 3 in "ALL=0.5:3" is BadParameter.
    EXPECT_EQ(o.sim.bus.faults.failRate.at(Code(Command::Reset)).status, Status::BadParameter);
    // Ranges include both ends, and decimal and hexadecimal can be mixed within one: 0xC-15 gives
    // 12, 13, 14 and 15.
    EXPECT_EQ(o.sim.bus.devices, (Bytes{0, 1, 2, 9, 12, 13, 14, 15}));
}

TEST(CommandLine, RepeatedOptionsAddUpOrTheLastCounts) {
    const ProgramOptions o = Parse({"--silent",
                                    "1",
                                    "--silent",
                                    "2-3",
                                    "--fault=4",
                                    "--fault",
                                    "5",
                                    "--fail-rate",
                                    "ALL=0.1",
                                    "--fail-rate",
                                    "EJECT_OUT=0.5:BUSY",
                                    "--drop-rate",
                                    "RESET=0.2",
                                    "--drop-rate",
                                    "ALL=0.3",
                                    "--seed",
                                    "5",
                                    "--seed",
                                    "9",
                                    "--port",
                                    "COM2",
                                    "--port=COM3",
                                    "--auto-feed",
                                    "--auto-feed"});
    // Address lists add up over repeated options: 1 from the first and 2-3 from the second.
    EXPECT_EQ(o.sim.bus.faults.silent, (std::set<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(o.sim.bus.faults.machineFault, (std::set<std::uint8_t>{4, 5}));
    // ALL=0.1 came first and set every command; EJECT_OUT=0.5 then replaced one of them, and the
    // other commands keep 0.1.
    EXPECT_DOUBLE_EQ(o.sim.bus.faults.failRate.at(Code(Command::EjectOut)).rate, 0.5);
    EXPECT_DOUBLE_EQ(o.sim.bus.faults.failRate.at(Code(Command::Reset)).rate, 0.1);
    // Here the order is reversed: RESET=0.2 is overwritten by the later ALL=0.3. The later option
    // wins, not the more specific one, so a general rule belongs before its exceptions.
    EXPECT_DOUBLE_EQ(o.sim.bus.faults.dropRate.at(Code(Command::Reset)), 0.3);
    EXPECT_EQ(o.sim.bus.seed, 9u);
    // A single value is replaced by the last one given, in either way of writing it, while a
    // repeated switch such as --auto-feed simply stays on.
    EXPECT_EQ(o.sim.line.comNumber, 3u);
    EXPECT_TRUE(o.sim.bus.feed.automatic);
}

TEST(CommandLine, RefusesBadArgumentsWithAMessage) {
    // One message serves every way a list can be wrong: 16 or 0x10 past the last address, 1 given
    // twice, the backward range 3-1, a trailing comma and an empty value.
    const std::string devices = "--devices wants addresses 0..15 such as 0,3,12 or 0-3, each once";
    // Besides a missing or zero half, this covers signs, units and too fine a fraction: 1.0001 s
    // would be 1000.1 ms, which is no whole number of milliseconds.
    const std::string unplug = "--unplug-every wants SECONDS:LENGTH, both in seconds above 0 (e.g. 30:2)";
    // Given for a missing "=P", an unknown command, a probability above 1 such as 1.5, and a
    // status number that does not exist, such as 9.
    const std::string failRate = "--fail-rate wants CMD=P or CMD=P:STATUS (CMD a command name or ALL, P from 0 to 1)";
    // Each row holds the arguments and the message they must give. With a single dash, "-port" is
    // read as the four short options p, o, r and t, which is why the message lists letters. After
    // "--" everything is a plain argument, so "--devices" is reported as unexpected and not as
    // lacking a value. A bad value is reported even when a later one would replace it, as in
    // "--seed x --seed 5". Limits are tried just outside, such as baud 49 and share 1.01.
    const struct {
        std::vector<std::string> args;
        std::string error;  // the whole message, one line
    } bad[] = {
        {{"--bogus"}, "unknown option 'bogus'"},
        {{"-port", "COM3"}, "unknown options: p, o, r, t"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--port", "COM3", "--", "--devices"}, "unexpected argument '--devices'"},
        {{"--port"}, "missing value after '--port'"},
        {{"--auto-feed=yes"}, "unexpected value after '--auto-feed'"},
        {{"--port", "COM0"}, "--port wants a name COM1..COM256"},
        {{"--port", "LPT1"}, "--port wants a name COM1..COM256"},
        {{"--devices", "16"}, devices},
        {{"--devices", "1,1"}, devices},
        {{"--devices", "3-1"}, devices},
        {{"--devices", "1,"}, devices},
        {{"--devices", ""}, devices},
        {{"--baud", "fast"}, "--baud wants a rate from 50 to 4000000"},
        {{"--baud", "49"}, "--baud wants a rate from 50 to 4000000"},
        {{"--seed", "-1"}, "--seed wants a whole number"},
        {{"--seed", "x", "--seed", "5"}, "--seed wants a whole number"},
        {{"--fail-rate", "EJECT_OUT"}, failRate},
        {{"--fail-rate", "NOPE=0.1"}, failRate},
        {{"--fail-rate", "EJECT_OUT=1.5"}, failRate},
        {{"--fail-rate", "EJECT_OUT=0.5:9"}, failRate},
        {{"--drop-rate", "ALL=x"}, "--drop-rate wants CMD=P (CMD a command name or ALL, P from 0 to 1)"},
        {{"--corrupt", "-0.1"}, "--corrupt wants a probability from 0 to 1"},
        {{"--corrupt-kind", "crc"}, "--corrupt-kind wants one of checksum, address, sequence, command"},
        {{"--qr-share", "1.01"}, "--qr-share wants a share from 0 to 1"},
        {{"--feed-delay", "-5"}, "--feed-delay wants milliseconds"},
        {{"--slow", "1s"}, "--slow wants milliseconds"},
        {{"--silent", "a"}, "--silent wants addresses 0..15"},
        {{"--fault", "16"}, "--fault wants addresses 0..15"},
        {{"--feed-side", "left"}, "--feed-side wants front or rear"},
        {{"--noise", "2"}, "--noise wants a probability from 0 to 1"},
        {{"--echo=on"}, "unexpected value after '--echo'"},
        {{"--unplug-every", "30"}, unplug},
        {{"--unplug-every", "30:0"}, unplug},
        {{"--unplug-every", "0:2"}, unplug},
        {{"--unplug-every", "30:-2"}, unplug},
        {{"--unplug-every", "30:2s"}, unplug},
        {{"--unplug-every", "1.0001:2"}, unplug},
        {{"--unplug-every", ":2"}, unplug},
        {{"--unplug-every", "-0.5:2"}, unplug},
        {{"--devices", "0x10"}, devices},
    };
    for (const auto& [args, error] : bad) {
        // Every row is parsed afresh, so nothing carries over from one to the next. Only the error
        // is compared; what the options hold after a refusal is left open.
        const ParsedCommandLine parsed = ParseCommandLine(args);
        std::string line;
        // Joins the arguments so that a failure names the command line it came from, as many rows
        // share the same message.
        for (const std::string& arg : args) line += " " + arg;
        EXPECT_EQ(parsed.error, error) << line;
    }
}

TEST(CommandLine, HelpNamesEveryOptionWithItsValue) {
    EXPECT_TRUE(Parse({"-h"}).help);
    EXPECT_TRUE(Parse({"--help"}).help);
    const std::string help = HelpText();
    // On a failure only the first line of the help is printed, which is the part being compared.
    EXPECT_TRUE(help.starts_with("Usage: tarkel_sim [options]\n")) << help.substr(0, help.find('\n'));
    // Options are listed together with their value names, followed by commands typed while the
    // simulator runs and the heading on exit status. The list is kept by hand: a new option is
    // checked only once it is added here.
    for (const char* option : {"--port <COMn>",
                               "--port-dir <DIR>",
                               "--replace",
                               "--devices <LIST>",
                               "--baud <N>",
                               "--emulate-wire-time",
                               "--seed <N>",
                               "--firmware <TEXT>",
                               "--auto-feed",
                               "--feed-side <front|rear>",
                               "--feed-delay <MS>",
                               "--qr-share <P>",
                               "--fail-rate <CMD=P[:STATUS]>",
                               "--drop-rate <CMD=P>",
                               "--corrupt <P>",
                               "--corrupt-kind <KIND>",
                               "--slow <MS>",
                               "--silent <LIST>",
                               "--fault <LIST>",
                               "--record-file <PATH>",
                               "--quit-on-eof",
                               "-h, --help",
                               "--echo",
                               "--noise <P>",
                               "--unplug-every <SECONDS:LENGTH>",
                               "insert A front|rear",
                               "unplug SECONDS",
                               "quit",
                               "Exit status"}) {
        // Looks for the text anywhere in the help, so order, spacing and the descriptions can
        // change without breaking this test.
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace tarkel::sim::testing
