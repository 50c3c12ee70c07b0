// tarkel_cycle's command line: good command lines and what they set, and the
// bad ones with the line each gives.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <sstream>

#include "option_values.h"
#include "run_options.h"

namespace tarkel::runner {
namespace {

using namespace std::chrono_literals;

// The list starts with the first real argument and holds no program name: {"COM1"} alone is
// refused as an unexpected argument.
ParsedOptions Parse(std::vector<std::string> args) { return ParseRunOptions(args); }

// The check gets the parsed options and makes its own expectations. It returns void, which the
// ASSERT macros need; an ASSERT that fails inside it leaves the lambda, and the loop goes on with
// the next row.
struct GoodCase {
    std::vector<std::string> args;
    std::function<void(const RunOptions&)> check;
};

// Each row is parsed on its own, so nothing set by one row reaches the next. The first row gives a
// port alone and so pins the defaults; whoever changes a default that the help text also names has
// to change it in both tests.
TEST(RunOptions, GoodCommandLinesSetWhatTheySay) {
    const std::vector<GoodCase> cases{
        {{"--port", "COM7"},
         [](const RunOptions& o) {
             EXPECT_EQ(o.port, "COM7");
             EXPECT_EQ(o.baud, 9600);
             EXPECT_TRUE(o.Probes()) << "no addresses given: the bus is probed";
             // Retain is not among the default operations. That is why the bad command lines below
             // include --min-rate retain=90 without --ops: a rate for an operation that is not run
             // is refused.
             EXPECT_EQ(o.operations, (std::vector{Operation::Scan, Operation::Front, Operation::Eject}));
             // Both limits are unset until given, so one expression covers the two.
             EXPECT_FALSE(o.passes || o.duration);
             EXPECT_TRUE(o.english);
             EXPECT_TRUE(o.reports.empty() && o.logFile.empty());
             EXPECT_EQ(o.reconnectTimeout, 60s);
             EXPECT_EQ(o.checkpointInterval, 60s);
         }},
        {{"--port", "COM7", "--checkpoint", "0.5"},
         [](const RunOptions& o) { EXPECT_EQ(o.checkpointInterval, 500ms); }},
        {{"--port", "COM7", "--capture", "c.pcapng", "--capture-ring", "100M:10"},
         [](const RunOptions& o) {
             // Sizes are binary: 100M is 100 * 2^20 = 104857600 bytes. The next row takes the
             // edges of both ranges, 64K (65536 bytes, here with a small k) and 100000 files.
             EXPECT_EQ(o.captureRing.fileBytes, 100u << 20);
             EXPECT_EQ(o.captureRing.files, 10u);
         }},
        {{"--port", "COM7", "--capture", "c.pcapng", "--capture-ring", "64k:100000"},
         [](const RunOptions& o) { EXPECT_EQ(o.captureRing.fileBytes, 64u << 10); }},
        {{"--port=/dev/ttyUSB0", "--baud=115200", "--addresses=0-2,9"},
         [](const RunOptions& o) {
             // The --name=value spelling must give the same as a name and a value in two
             // arguments.
             EXPECT_EQ(o.port, "/dev/ttyUSB0");
             EXPECT_EQ(o.baud, 115200);
             // A range includes both its ends and mixes with single addresses: 0-2,9 becomes 0, 1,
             // 2, 9.
             EXPECT_EQ(o.addresses, (std::vector{0, 1, 2, 9}));
             EXPECT_FALSE(o.Probes());
         }},
        {{"--port", "rfc2217://[::1]:4001?latency=40"},
         [](const RunOptions& o) { EXPECT_EQ(o.port, "rfc2217://[::1]:4001?latency=40"); }},
        {{"--port", "com12", "--addresses", "5", "--probe"},
         [](const RunOptions& o) {
             // An address list normally turns probing off, as the row for 0-2,9 shows. With
             // --probe both hold: the list is kept and the bus is probed as well.
             EXPECT_EQ(o.addresses, std::vector{5});
             EXPECT_TRUE(o.Probes());
         }},
        {{"--port", "COM1", "--ops", "retain,scan"},
         [](const RunOptions& o) {
             // Operations come out in a fixed order, not as typed: retain,scan gives Scan before
             // Retain. Code that compares or prints the list can rely on that order.
             EXPECT_EQ(o.operations, (std::vector{Operation::Scan, Operation::Retain}));
         }},
        {{"--port", "COM1", "--passes", "25", "--duration", "15m"},
         [](const RunOptions& o) {
             // A pass limit and a time limit can be given together; neither replaces the other.
             EXPECT_EQ(o.passes, 25u);
             EXPECT_EQ(o.duration, 15min);
         }},
        {{"--port", "COM1", "--lang", "zh", "--log", "run.log", "--report", "a.csv", "--report", "b.json", "--report",
          "c.html"},
         [](const RunOptions& o) {
             EXPECT_FALSE(o.english);
             EXPECT_EQ(o.logFile, "run.log");
             // The size is asserted because the lines after it index into the list; with fewer
             // reports they would read past its end.
             ASSERT_EQ(o.reports.size(), 3u);
             // The format follows from the ending of the file name. Unlike --baud or --port,
             // --report adds to a list when repeated, in the order given.
             EXPECT_EQ(o.reports[0].format, ReportFormat::Csv);
             EXPECT_EQ(o.reports[1].format, ReportFormat::Json);
             EXPECT_EQ(o.reports[1].path, "b.json");
             EXPECT_EQ(o.reports[2].format, ReportFormat::Html);
         }},
        {{"--port", "COM1", "--min-rate", "95", "--min-rate", "eject=99.5%", "--min-rate", "query=100"},
         [](const RunOptions& o) {
             // Scan has no rate of its own here and falls back to the bare 95. The percent sign is
             // optional: 99.5% and 100 are both read as percentages.
             EXPECT_DOUBLE_EQ(o.MinRate(Operation::Scan), 95.0);
             EXPECT_DOUBLE_EQ(o.MinRate(Operation::Eject), 99.5) << "an operation's own rate wins";
             EXPECT_DOUBLE_EQ(o.MinRate(Operation::Query), 100.0);
         }},
        {{"--port", "COM1", "--min-rate", "90"},
         [](const RunOptions& o) {
             // HasMinRate is asked first because the status query stays without a rate unless
             // query= names it, as the row before does with query=100.
             EXPECT_FALSE(o.HasMinRate(Operation::Query)) << "a rate for all covers the card operations only";
             EXPECT_TRUE(o.HasMinRate(Operation::Front));
         }},
        {{"--port", "COM1", "--quiet", "--progress-interval", "0.5"},
         [](const RunOptions& o) {
             EXPECT_TRUE(o.quiet);
             // Seconds may have a fraction and are kept as milliseconds: 0.5 becomes 500 ms, and
             // 2.5 in the next row 2500 ms.
             EXPECT_EQ(o.progressInterval, 500ms);
         }},
        {{"--port", "COM1", "--reconnect-timeout", "2.5"},
         [](const RunOptions& o) { EXPECT_EQ(o.reconnectTimeout, 2500ms); }},
        {{"--port", "COM1", "--baud", "19200", "--baud=38400", "--port", "COM2", "--lang", "zh", "--lang", "en"},
         [](const RunOptions& o) {
             // The two spellings count as the same option, so --baud=38400 replaces the earlier
             // --baud 19200.
             EXPECT_EQ(o.baud, 38400) << "of an option given twice, the last value counts";
             EXPECT_EQ(o.port, "COM2");
             EXPECT_TRUE(o.english);
         }},
        {{"--port", "COM1"},
         [](const RunOptions& o) {
             EXPECT_FALSE(o.Metrics()) << "no metrics unless asked for";
             EXPECT_EQ(o.metricsLinger, 0ms);
         }},
        {{"--port", "COM1", "--metrics-listen", "9464", "--bench", "line 3", "--metrics-linger", "15s"},
         [](const RunOptions& o) {
             // A bare number is taken as the port. The bench name may hold a blank, since it
             // arrives as one argument.
             EXPECT_EQ(o.metricsHost, "127.0.0.1") << "loopback unless another address is given";
             EXPECT_EQ(o.metricsPort, 9464);
             EXPECT_EQ(o.bench, "line 3");
             EXPECT_EQ(o.metricsLinger, 15s);
             EXPECT_TRUE(o.metricsFile.empty());
         }},
        {{"--port", "COM1", "--metrics-listen", "0.0.0.0:80", "--metrics-listen", "[::1]:9100", "--metrics-file",
          "/var/lib/node/tarkel.prom"},
         [](const RunOptions& o) {
             EXPECT_EQ(o.metricsHost, "::1");
             EXPECT_EQ(o.metricsPort, 9100);
             EXPECT_EQ(o.metricsFile, "/var/lib/node/tarkel.prom");
         }},
        {{"--port", "COM1", "--metrics-file", "m.prom"},
         [](const RunOptions& o) {
             // Metrics() is true for a file as well as for a listening address, so code that opens
             // a socket has to look at the host, which is empty here.
             EXPECT_TRUE(o.Metrics());
             EXPECT_TRUE(o.metricsHost.empty()) << "a file alone serves nothing";
         }},
        {{"--help"}, [](const RunOptions& o) { EXPECT_TRUE(o.help) << "help needs no port"; }},
        {{"-h", "--min-rate", "retain=90"}, [](const RunOptions& o) { EXPECT_TRUE(o.help); }},
    };
    for (const GoodCase& c : cases) {
        const ParsedOptions parsed = Parse(c.args);
        // Puts the arguments into the message of any expectation that fails in this round,
        // including those inside the lambda, which could not name the row themselves.
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The options mean something only when there is no error, so this comes before the check.
        // It is fatal: one good line that is refused ends the test, and the rows after it are not
        // tried.
        ASSERT_EQ(parsed.error, "");
        c.check(parsed.options);
    }
}

// The arguments and the exact message they must give. The text is compared in full, so a changed
// word in a message shows up here.
struct BadCase {
    std::vector<std::string> args;
    std::string error;  // the whole line
};

// Some rows depend on how the arguments are split. A single dash starts short options, so -port is
// read as p, o, r and t. After a bare -- everything is positional, so --quiet is then unexpected.
// An empty value such as --log= is an error of its own, different from a missing one. Help lifts
// the need for a port, but a bad --lang is still reported beside it.
TEST(RunOptions, BadCommandLinesGiveOneClearLine) {
    // Many values sit just past a limit: 63K below 64K, one ring file below two, port 65536 above
    // 65535, 87601h one hour above 3650 days (3650 * 24 = 87600). A timeout of 0.0001 s is above 0
    // but less than one millisecond, and is refused too. In --addresses 1,0-2 the range brings in
    // address 1 a second time. Where a port value has a user name and password before the @, the
    // message shows *** in their place.
    const std::vector<BadCase> cases{
        {{"--port", "COM1", "--speed", "9600"}, "unknown option 'speed' (see tarkel_cycle --help)"},
        {{"COM1"}, "unexpected argument 'COM1' (see tarkel_cycle --help)"},
        {{"--port", "COM1", "--", "--quiet"}, "unexpected argument '--quiet' (see tarkel_cycle --help)"},
        {{"-p", "COM1"}, "unknown option 'p' (see tarkel_cycle --help)"},
        {{"-port", "COM1"}, "unknown options: p, o, r, t (see tarkel_cycle --help)"},
        {{}, "no port given: use --port COMn or --port /dev/..."},
        {{"--quiet"}, "no port given: use --port COMn or --port /dev/..."},
        {{"--port"}, "missing value after '--port' (see tarkel_cycle --help)"},
        {{"--port", "COM1", "--capture", "c", "--capture-ring", "63K:3"},
         "--capture-ring: '63K:3' is not SIZE:FILES such as 100M:10 (SIZE 64K to 1024G, FILES 2 to 100000)"},
        {{"--port", "COM1", "--capture", "c", "--capture-ring", "10M:1"},
         "--capture-ring: '10M:1' is not SIZE:FILES such as 100M:10 (SIZE 64K to 1024G, FILES 2 to 100000)"},
        {{"--port", "COM1", "--capture", "c", "--capture-ring", "1025G:2"},
         "--capture-ring: '1025G:2' is not SIZE:FILES such as 100M:10 (SIZE 64K to 1024G, FILES 2 to 100000)"},
        {{"--port", "COM1", "--capture", "c", "--capture-ring", "100:3"},
         "--capture-ring: '100:3' is not SIZE:FILES such as 100M:10 (SIZE 64K to 1024G, FILES 2 to 100000)"},
        {{"--port", "COM1", "--capture-ring", "10M:3"}, "--capture-ring: no --capture to keep in a ring"},
        {{"--port", "COM1", "--checkpoint", "0"},
         "--checkpoint: '0' is not a number of seconds above 0 and at most 86400"},
        {{"--port", "ttyS0"}, "--port: 'ttyS0' is neither COMn (n = 1..256) nor an absolute path"},
        {{"--port", "COM0"}, "--port: 'COM0' is neither COMn (n = 1..256) nor an absolute path"},
        {{"--port", "rfc2217:/op:pw@kiosk-17:4001"},
         "--port: '***@kiosk-17:4001' is neither COMn (n = 1..256) nor an absolute path"},
        {{"--port", "rfc2217://kiosk-17"},
         "--port: 'rfc2217://kiosk-17' is no network port: no port number after the host (HOST:PORT)"},
        {{"--port", "tcp://op:pw@kiosk-17:4001"},
         "--port: 'tcp://***@kiosk-17:4001' is no network port: a port URL takes no user name or password"},
        {{"--port", "COM1", "--baud", "9601"},
         "--baud: '9601' is not one of 1200 2400 4800 9600 19200 38400 57600 115200 230400"},
        {{"--port", "COM1", "--addresses", "0,16"}, "--addresses: '16' is not an address 0..15 or a range like 0-3"},
        {{"--port", "COM1", "--addresses", "3-1"}, "--addresses: '3-1' is not an address 0..15 or a range like 0-3"},
        {{"--port", "COM1", "--addresses", "1,0-2"}, "--addresses: address 1 is given twice"},
        {{"--port", "COM1", "--addresses", ""}, "--addresses: '' is not an address 0..15 or a range like 0-3"},
        {{"--port", "COM1", "--ops", "scan,print"}, "--ops: 'print' is not one of scan, front, eject, retain"},
        {{"--port", "COM1", "--ops", "query"}, "--ops: 'query' is not one of scan, front, eject, retain"},
        {{"--port", "COM1", "--ops", "eject,eject"}, "--ops: 'eject' is given twice"},
        {{"--port", "COM1", "--passes", "0"}, "--passes: '0' is not a positive whole number"},
        {{"--port", "COM1", "--reconnect-timeout", "0"},
         "--reconnect-timeout: '0' is not a number of seconds above 0 and at most 86400"},
        {{"--port", "COM1", "--reconnect-timeout", "86400000"},
         "--reconnect-timeout: '86400000' is not a number of seconds above 0 and at most 86400"},
        {{"--port", "COM1", "--reconnect-timeout", "0.0001"},
         "--reconnect-timeout: '0.0001' is not a number of seconds above 0 and at most 86400"},
        {{"--port", "COM1", "--progress-interval", "86401"},
         "--progress-interval: '86401' is not a number of seconds above 0 and at most 86400"},
        {{"--port", "COM1", "--duration", "10d"},
         "--duration: '10d' is not a positive time up to 3650 days such as 90, 90s, 500ms, 15m or 2h"},
        {{"--port", "COM1", "--duration", "87601h"},
         "--duration: '87601h' is not a positive time up to 3650 days such as 90, 90s, 500ms, 15m or 2h"},
        {{"--port", "COM1", "--lang", "de"}, "--lang: 'de' is not en or zh"},
        {{"--port", "COM1", "--report", "run.txt"}, "--report: 'run.txt' does not end in .csv, .json or .html"},
        {{"--port", "COM1", "--min-rate", "101"}, "--min-rate: '101' is not a percentage 0..100"},
        {{"--port", "COM1", "--min-rate", "print=50"},
         "--min-rate: 'print' is not one of scan, front, eject, retain, query"},
        {{"--port", "COM1", "--min-rate", "retain=90"}, "--min-rate retain: that operation is not run (see --ops)"},
        {{"--port", "COM1", "--min-rate", "-5"}, "--min-rate: '-5' is not a percentage 0..100"},
        {{"--port", "COM1", "--quiet=yes"}, "unexpected value after '--quiet' (see tarkel_cycle --help)"},
        {{"--port", "COM1", "--log", ""}, "--log: an empty file name"},
        {{"--port", "COM1", "--log="}, "--log: an empty file name"},
        {{"--port", "COM1", "--metrics-listen", "localhost:9464"},
         "--metrics-listen: 'localhost' is not an IP address"},
        {{"--port", "COM1", "--metrics-listen", "127.0.0.1:65536"},
         "--metrics-listen: '127.0.0.1:65536' has no port 1..65535 (HOST:PORT)"},
        {{"--port", "COM1", "--metrics-listen", "127.0.0.1:"},
         "--metrics-listen: '127.0.0.1:' has no port 1..65535 (HOST:PORT)"},
        {{"--port", "COM1", "--metrics-listen", ":0"}, "--metrics-listen: ':0' has no port 1..65535 (HOST:PORT)"},
        {{"--port", "COM1", "--metrics-file", ""}, "--metrics-file: an empty file name"},
        {{"--port", "COM1", "--bench", ""}, "--bench: an empty name"},
        // The first bad value in the order given is the one reported.
        {{"--baud", "1", "--port", "COM0"},
         "--baud: '1' is not one of 1200 2400 4800 9600 19200 38400 57600 115200 230400"},
        {{"--port", "COM0", "--baud", "1"}, "--port: 'COM0' is neither COMn (n = 1..256) nor an absolute path"},
        {{"--help", "--lang", "fr"}, "--lang: 'fr' is not en or zh"},
    };
    for (const BadCase& c : cases) {
        const ParsedOptions parsed = Parse(c.args);
        // Not fatal, unlike in the good cases: the remaining rows still run, so one changed
        // wording shows all the lines it touches in a single run.
        EXPECT_EQ(parsed.error, c.error) << testing::PrintToString(c.args);
        // The caller can print the message as one line, whatever arguments went into it.
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
    }
}

// @FILE: a bench's options kept in a file (a service reads its bench's so),
// one a line, in place of the argument: what comes after it on the command
// line wins.
TEST(RunOptions, AnArgumentFileGivesItsOptionsInPlace) {
    // The folder and its files are removed when this object goes out of scope, so it has to
    // outlive the parsing of every path made from it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Writes one argument file and returns the argument that names it. The unnamed stream is
    // closed at the end of its statement, so the text is on disk before the parser opens it.
    // Binary mode keeps "\r\n" and "\n" as written on every platform.
    auto file = [&folder](const std::string& name, const std::string& text) {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << text;
        return "@" + path;
    };
    // One file with what a hand-edited one may hold: a comment, a Windows line end, blanks around
    // an option, an empty line, and both ways to join a name and its value.
    const std::string bench = file("bench.args",
                                   "# bench 3, two dispensers\n"
                                   "--port COM3\r\n"
                                   "  --addresses=1,4  \n"
                                   "\n"
                                   "--report /srv/runs/bench 3.json\n"
                                   "--quiet\n");
    // The file stands first, so its options count as given before --addresses 4. The list 1,4 is
    // replaced, not extended.
    ParsedOptions parsed = Parse({bench, "--addresses", "4"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.port, "COM3");
    EXPECT_EQ(parsed.options.addresses, std::vector{4}) << "the command line after the file wins";
    ASSERT_EQ(parsed.options.reports.size(), 1u);
    // Only the first blank of a line separates the option from its value; the one in "bench
    // 3.json" belongs to the path and needs no quotes.
    EXPECT_EQ(parsed.options.reports[0].path, "/srv/runs/bench 3.json") << "blanks inside a value kept";
    EXPECT_TRUE(parsed.options.quiet);
    // The same two arguments the other way round: now the file comes last, and its 1,4 replaces
    // the 4.
    EXPECT_EQ(Parse({"--addresses", "4", bench}).options.addresses, (std::vector{1, 4}));

    struct Case {
        std::string arg;
        std::string error;  // after the argument itself
    };
    // A path in the same folder that is never written, so opening it has to fail.
    const std::string missing = "@" + folder.filePath(QStringLiteral("none.args")).toStdString();
    // Line numbers start at 1. The big file is 70 * 1024 = 71680 bytes, above the limit of 65536;
    // being nothing but one comment line, it would otherwise be accepted as far as its content
    // goes. An empty error marks the row whose fault lies in an option and not in the file.
    const Case cases[] = {
        {missing, ": cannot read it: No such file or directory"},
        {file("bare.args", "--port COM3\nCOM4\n"), " line 2: 'COM4' is not an option (lines start with --)"},
        {file("nested.args", "@other.args\n"), " line 1: '@other.args': argument files do not nest"},
        {file("big.args", std::string(70 * 1024, '#')), ": larger than 64 KiB, not an argument file"},
        {file("unknown.args", "--port COM3\n--speed 9600\n"), ""},
    };
    // The file is the sole argument, and the port is missing in some rows; the fault in the file
    // is still what gets reported.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        const std::string error = Parse({c.arg}).error;
        // An option from a file gets the same message as one typed, without the file's name or a
        // line number. For the other rows the message starts with the argument itself, including
        // the @.
        if (c.error.empty()) {
            EXPECT_EQ(error, "unknown option 'speed' (see tarkel_cycle --help)") << "its options are checked as given";
        } else {
            EXPECT_EQ(error, c.arg + c.error);
        }
    }
}

TEST(RunOptions, HelpNamesEveryOptionWithItsValue) {
    const std::string help = HelpText();
    // On failure just the first line is shown, as the rest of the text has no part in this check.
    EXPECT_TRUE(help.starts_with("Usage: tarkel_cycle --port COMn|PATH|URL [OPTION]...\n"))
        << help.substr(0, help.find('\n'));
    // Qt wraps the descriptions to the terminal's 80 columns: the text is
    // compared with every run of blanks and line breaks as one space.
    std::string words;
    // Reading word by word drops blanks and line breaks alike, and one space is put back after
    // each word. A description wrapped after any word therefore still matches the text below.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        // Checked on the text as it comes, before the words are joined, because joining loses the
        // line lengths.
        EXPECT_LE(line.size(), 80u) << line;
        std::istringstream split(line);
        for (std::string word; split >> word;) words += word + " ";
    }
    // Parts with a description also pin defaults and limits, such as 9600, 60 seconds and the exit
    // statuses. They must be written with single spaces, or they can't match the joined words.
    for (const char* part :
         {"--port <COMn|PATH|URL>",
          "--baud <N>",
          "1200 2400 4800 9600 19200 38400 57600 115200 230400 (default 9600)",
          "--addresses <LIST>",
          "--probe",
          "--ops <LIST> card operations: scan, front, eject, retain (default "
          "scan,front,eject)",
          "--passes <N>",
          "--duration <TIME>",
          "--lang <en|zh>",
          "--log <FILE>",
          "--report <FILE>",
          "--min-rate <[OP=]PCT>",
          "--checkpoint <SECONDS>",
          "@FILE reads options from FILE, one a line",
          "--progress-interval <S> seconds between progress updates (default 0.25 on a terminal, 10 otherwise)",
          "--quiet",
          "-h, --help",
          "--bench <NAME>",
          "--metrics-listen <HOST:PORT>",
          "--metrics-file <FILE> write the same figures to FILE every 10 s and at the end",
          "--metrics-linger <TIME>",
          "Ctrl-C (SIGINT) or SIGTERM ends the run at the end of the current pass",
          "--reconnect-timeout <SECONDS> how long a port that went away during the run may take to come back "
          "before the run ends with exit status 3 (default 60)",
          "Exit status: 0 when every operation reached its minimum rate",
          "3 when the port went away and did not come back within --reconnect-timeout,",
          "4 when a capture, report or metrics file asked for could not be completed (whatever the run's result)."}) {
        // The search runs on the joined words, but the message prints the help as the user sees
        // it.
        EXPECT_NE(words.find(part), std::string::npos) << part << "\n" << help;
    }
}

struct PercentCase {
    const char* text;
    double expected;  // < 0: refused
};

// ParsePercent is called directly, without a command line around it, so a failure here points to
// the value parser and not to --min-rate.
TEST(OptionValues, Percentages) {
    // Both ends, 0 and 100, are allowed. "nan" and "inf" are listed because common number parsers
    // accept them, and a comparison with nan is false, so a range check alone may let it through.
    // One percent sign is allowed, but not two, and not without a number.
    const PercentCase cases[] = {{"0", 0},    {"100", 100}, {"99.5", 99.5}, {"99.5%", 99.5}, {"100.01", -1}, {"-1", -1},
                                 {"nan", -1}, {"inf", -1},  {"%", -1},      {"95%%", -1},    {"", -1}};
    for (const PercentCase& c : cases) {
        const Parsed<double> parsed = ParsePercent(c.text);
        EXPECT_EQ(parsed.Ok(), c.expected >= 0) << c.text;
        // The value is looked at only after success; for a refused text the expected number is
        // just the mark -1.
        if (parsed.Ok()) {
            EXPECT_DOUBLE_EQ(parsed.value, c.expected) << c.text;
        }
    }
}

}  // namespace
}  // namespace tarkel::runner
