// The tarkel_sim command line and its small parsers.
#include <gtest/gtest.h>

#include <functional>

#include "command_line.h"
#include "sim_test_support.h"

namespace tarkel::sim::testing {
namespace {

using namespace std::chrono_literals;

ProgramOptions Parse(std::vector<std::string> args) {
    const ParsedCommandLine parsed = ParseCommandLine(args);
    EXPECT_EQ(parsed.error, "");
    return parsed.options;
}

TEST(CommandLine, DefaultsWithoutArguments) {
    const ProgramOptions o = Parse({});
    EXPECT_EQ(o.sim.line.comNumber, 1u);
    EXPECT_EQ(o.sim.bus.devices, Bytes{0});
    EXPECT_FALSE(o.sim.bus.feed.automatic);
    EXPECT_FALSE(o.sim.line.emulateWireTime);
    EXPECT_FALSE(o.quitOnEof);
    EXPECT_FALSE(o.help);
}

TEST(CommandLine, FullCommandLine) {
    const ProgramOptions o =
        Parse({"--port", "com7", "--devices", "0,3,12", "--baud=115200", "--emulate-wire-time", "--seed", "42",
               "--auto-feed", "--feed-side", "rear", "--feed-delay", "250", "--qr-share", "0.5", "--fail-rate",
               "EJECT_OUT=0.1", "--fail-rate", "0x60=0.2:BARCODE_UNREADABLE", "--drop-rate", "query_state=0.05",
               "--silent", "3", "--slow", "40", "--corrupt", "0.01", "--fault", "12", "--firmware", "V 9",
               "--record-file", "/tmp/r.json", "--quit-on-eof", "--port-dir", "/tmp/p", "--replace"});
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
    ASSERT_EQ(fail.size(), 2u);
    EXPECT_DOUBLE_EQ(fail.at(Code(Command::EjectOut)).rate, 0.1);
    EXPECT_EQ(fail.at(Code(Command::EjectOut)).status, Status::Busy);
    EXPECT_EQ(fail.at(Code(Command::ReadBarcode)).status, Status::BarcodeUnreadable);
    EXPECT_DOUBLE_EQ(o.sim.bus.faults.dropRate.at(Code(Command::QueryState)), 0.05);
    EXPECT_EQ(o.sim.bus.faults.silent, std::set<std::uint8_t>{3});
    EXPECT_EQ(o.sim.bus.faults.machineFault, std::set<std::uint8_t>{12});
    EXPECT_EQ(o.sim.bus.faults.slow, 40ms);
    EXPECT_DOUBLE_EQ(o.sim.bus.faults.corruptRate, 0.01);
    EXPECT_EQ(o.sim.bus.firmware, "V 9");
    EXPECT_EQ(o.recordFile, "/tmp/r.json");
    EXPECT_TRUE(o.quitOnEof);
    EXPECT_EQ(o.sim.line.portDir, "/tmp/p");
    EXPECT_TRUE(o.sim.line.replaceLink);
}

TEST(CommandLine, AllCommandsAndAddressRanges) {
    const ProgramOptions o = Parse({"--fail-rate", "ALL=0.5:3", "--devices", "0-2,9,0xC-15"});
    EXPECT_EQ(o.sim.bus.faults.failRate.size(), proto::AllCommands().size());
    EXPECT_EQ(o.sim.bus.faults.failRate.at(Code(Command::Reset)).status, Status::BadParameter);
    EXPECT_EQ(o.sim.bus.devices, (Bytes{0, 1, 2, 9, 12, 13, 14, 15}));
}

TEST(CommandLine, RefusesBadArgumentsWithAMessage) {
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--port"},
        {"--port", "COM0"},
        {"--port", "LPT1"},
        {"--devices", "16"},
        {"--devices", "1,1"},
        {"--devices", "3-1"},
        {"--devices", "1,"},
        {"--devices", ""},
        {"--baud", "fast"},
        {"--seed", "-1"},
        {"--fail-rate", "EJECT_OUT"},
        {"--fail-rate", "NOPE=0.1"},
        {"--fail-rate", "EJECT_OUT=1.5"},
        {"--fail-rate", "EJECT_OUT=0.5:9"},
        {"--drop-rate", "ALL=x"},
        {"--corrupt", "-0.1"},
        {"--silent", "a"},
        {"--feed-side", "left"},
        {"--auto-feed=yes"},
    };
    for (const auto& args : bad) {
        const ParsedCommandLine parsed = ParseCommandLine(args);
        EXPECT_NE(parsed.error, "") << args[0] << (args.size() > 1 ? " " + args[1] : "");
    }
}

TEST(CommandLine, HelpNamesEveryOption) {
    EXPECT_TRUE(Parse({"-h"}).help);
    const std::string help = HelpText();
    for (const char* option : {"--port ", "--port-dir", "--replace", "--devices", "--baud", "--emulate-wire-time",
                               "--seed", "--firmware", "--auto-feed", "--feed-side", "--feed-delay", "--qr-share",
                               "--fail-rate", "--drop-rate", "--corrupt", "--slow", "--silent", "--fault",
                               "--record-file", "--quit-on-eof", "insert A front|rear", "quit"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace tarkel::sim::testing
