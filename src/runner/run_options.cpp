/*
 * Turns the command line into a checked RunOptions and renders the help from the same table. Each
 * option is one row of Options(), whose setter checks a value and stores it. ParseRunOptions first
 * expands argument files, lets Qt split the line, runs the setters in the order given and last has
 * CheckWhole judge the options against each other. Errors travel as text, empty meaning good, and
 * the first one ends the parsing. MinRate and HasMinRate later answer from the rates the setters
 * stored.
 */
#include "run_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <map>
#include <string_view>

#include "metrics.h"
#include "option_parsing.h"
#include "option_values.h"

namespace tarkel::runner {
namespace {

// The exporter whose textfile collector reads --metrics-file (docs/fleet.md).
#if defined(_WIN32)
constexpr const char* kTextfileExporter = "windows_exporter";
#else
constexpr const char* kTextfileExporter = "node_exporter";
#endif

// Checks one value and stores it; returns the error text, empty when the
// value is good. The caller puts the option's name in front of it.
using Setter = std::string (*)(RunOptions& options, std::string_view value);

// One row serves the parser, the help and the storing of the value, so the three cannot drift
// apart. The setter is a plain function pointer: a lambda used here must capture nothing and reach
// its target through the RunOptions argument.
struct OptionEntry {
    const char* name;   // long name, used as --name
    const char* value;  // the value's name in the help; nullptr: a switch without a value
    // A std::string, unlike the names, because several help texts are put together at run time
    // from the default values.
    std::string help;
    Setter set;
    const char* letter = nullptr;  // a one-letter alias, used as -l
};

// Stores only a good value, so a bad one leaves the options as they were. ParseRunOptions judges
// by the returned text alone, which therefore has to be empty whenever Ok() holds.
template <class T, class Store>
std::string Take(const Parsed<T>& parsed, Store store) {
    if (parsed.Ok()) store(parsed.value);
    return parsed.error;
}

// The flag is a template argument, not a captured value, so each switch gets a function of its own
// that still fits Setter. The value is ignored; a switch can only turn its flag on.
template <bool RunOptions::*flag>
std::string SetFlag(RunOptions& options, std::string_view) {
    options.*flag = true;
    return {};
}

// Takes two forms: "95" sets the rate for all card operations, "scan=99" the rate of one. They are
// stored apart, so their order on the command line does not matter.
std::string SetMinRate(RunOptions& options, std::string_view value) {
    const std::size_t equals = value.find('=');
    if (equals == std::string_view::npos)
        return Take(ParsePercent(value), [&](double rate) { options.minRateForAll = rate; });
    const std::string_view name = value.substr(0, equals);
    const auto operation = cycle::OperationByName(name);
    if (!operation) return "'" + std::string(name) + "' is not one of " + CardOperationNames() + ", query";
    // The map entry is made only once the percentage is good, which matters because HasMinRate
    // goes by the presence of the key. A second rate for the same operation replaces the first.
    return Take(ParsePercent(value.substr(equals + 1)), [&](double rate) { options.minRates[*operation] = rate; });
}

// FILE.html needs tarkel_report; a build without it neither offers nor takes it.
#if TARKEL_HTML_REPORT
constexpr bool kHtmlReport = true;
constexpr const char* kReportEndings = ".csv, .json or .html";
constexpr const char* kReportHelp =
    "write the report to FILE.csv, FILE.json or FILE.html (a page with charts, drawn by the installed "
    "tarkel_report); repeatable";
#else
constexpr bool kHtmlReport = false;
constexpr const char* kReportEndings = ".csv or .json";
constexpr const char* kReportHelp = "write the report to FILE.csv or FILE.json; repeatable";
#endif

// The ending alone picks the format, and the comparison is case-sensitive: "run.csv" is taken,
// "run.CSV" is refused. Every call appends, which is what makes the option repeatable.
std::string AddReport(RunOptions& options, std::string_view path) {
    if (path.ends_with(".csv")) {
        options.reports.push_back({std::string(path), ReportFormat::Csv});
    } else if (path.ends_with(".json")) {
        options.reports.push_back({std::string(path), ReportFormat::Json});
    } else if (path.ends_with(".html")) {
        // Checked apart from unknown endings so that the message names the missing tarkel_report
        // instead of calling .html a wrong ending.
        if (!kHtmlReport)
            return "'" + std::string(path) +
                   "': this build has no tarkel_report to draw an HTML page; use .csv or .json";
        options.reports.push_back({std::string(path), ReportFormat::Html});
    } else {
        return "'" + std::string(path) + "' does not end in " + kReportEndings;
    }
    return {};
}

std::string SetLanguage(RunOptions& options, std::string_view value) {
    // The check has to come first: the language is kept as a bool, so any other text would
    // otherwise be stored as Chinese.
    if (value != "en" && value != "zh") return "'" + std::string(value) + "' is not en or zh";
    options.english = value == "en";
    return {};
}

std::string SetLog(RunOptions& options, std::string_view value) {
    // An empty logFile means that no log is wanted, so "--log=" would otherwise be dropped without
    // a word.
    if (value.empty()) return "an empty file name";
    options.logFile = value;
    return {};
}

// "0.25" for 250 ms.
std::string ShortSeconds(std::chrono::milliseconds time) {
    // QString::number writes up to six significant digits without trailing zeros, so 60000 ms
    // reads "60" in the help, and the point does not depend on the locale.
    return QString::number(static_cast<double>(time.count()) / 1000.0).toStdString();
}

// The comma goes in front of every name but the first, told by the text still being empty; an
// empty list gives an empty string.
std::string OperationsList(const std::vector<Operation>& operations) {
    std::string text;
    for (Operation operation : operations)
        text += (text.empty() ? "" : ",") + std::string(cycle::OperationName(operation));
    return text;
}

// Built once, on the first call, and never changed afterwards. FindOption hands out pointers into
// this vector and ParseRunOptions uses them as map keys, so the entries must not move.
const std::vector<OptionEntry>& Options() {
    // A default-constructed RunOptions supplies the defaults quoted in the help, so a changed
    // initialiser in the struct shows up there by itself.
    static const std::vector<OptionEntry> options = [defaults = RunOptions()] {
        return std::vector<OptionEntry> {
            {
                "port", "COMn|PATH|URL",
#if defined(_WIN32)
                    "serial port, required: COM1..COM256 (opened as \\\\.\\COMn, or the network port that "
                    "%APPDATA%\\tarkel\\ports.txt gives it), or a network port rfc2217://HOST:PORT or tcp://HOST:PORT "
                    "(over TLS: rfc2217+tls://, tcp+tls://)",
#else
                    "serial port, required: COM1..COM256 (through the port directory, see $TARKEL_PORT_DIR), an "
                    "absolute "
                    "device path, or a network port rfc2217://HOST:PORT or tcp://HOST:PORT (over TLS: rfc2217+tls://, "
                    "tcp+tls://)",
#endif
                    [](RunOptions& o, std::string_view v) {
                        return Take(ParsePortName(v), [&](auto p) { o.port = p; });
                    }
            }
            ,
                {"baud", "N", BaudRatesText() + " (default " + std::to_string(defaults.baud) + ")",
                 [](RunOptions& o, std::string_view v) { return Take(ParseBaud(v), [&](int b) { o.baud = b; }); }},
                {"addresses", "LIST",
                 "bus addresses to test, e.g. 0,3,12 or 0-3,8; without it every address that answers the probe is "
                 "tested",
                 [](RunOptions& o, std::string_view v) {
                     return Take(bus::ParseAddressList(v), [&](auto a) { o.addresses = a; });
                 }},
                {"probe", nullptr,
                 "reset every address first, as Connect does, and record the firmware versions; with --addresses, "
                 "every "
                 "listed address must answer",
                 SetFlag<&RunOptions::probe>},
                {"ops", "LIST",
                 "card operations: " + CardOperationNames() + " (default " + OperationsList(defaults.operations) + ")",
                 [](RunOptions& o, std::string_view v) {
                     // Replaces the default operations instead of adding to them: "--ops retain"
                     // leaves Retain as the only card operation.
                     return Take(ParseOperationList(v), [&](auto l) { o.operations = l; });
                 }},
                {"passes", "N", "stop after N passes",
                 [](RunOptions& o, std::string_view v) {
                     return Take(ParseCount(v), [&](std::uint64_t n) { o.passes = n; });
                 }},
                {"duration", "TIME",
                 "stop after the pass that ends past TIME: 90, 90s, 500ms, 15m, 2h (without --passes or --duration the "
                 "run "
                 "goes on until Ctrl-C)",
                 [](RunOptions& o, std::string_view v) {
                     return Take(bus::ParseTime(v, bus::TimeSpelling::kWithUnit), [&](auto d) { o.duration = d; });
                 }},
                {"lang", "en|zh", "language of the log lines (default en)", SetLanguage},
                {"log", "FILE", "write the log lines to FILE", SetLog}, {"report", "FILE", kReportHelp, AddReport},
                {"capture", "FILE",
                 "write every frame on the line to FILE as a pcapng capture (Wireshark, tshark); a capture that cannot "
                 "be "
                 "written is said once and the run goes on",
                 [](RunOptions& o, std::string_view v) {
                     // Both returns spell out std::string because the lambda's return type is
                     // deduced from them and must match Setter; a bare literal would make it a
                     // const char*.
                     if (v.empty()) return std::string("an empty file name");
                     o.capture = std::string(v);
                     return std::string();
                 }},
                {"capture-ring", "SIZE:FILES",
                 "keep the capture in a ring of FILES files of SIZE each (100M:10; K, M or G), the oldest removed, "
                 "as dumpcap -b filesize:...,files:... does",
                 [](RunOptions& o, std::string_view v) {
                     // Without this option fileBytes stays 0, by which CheckWhole tells whether a
                     // ring was asked for. The need for --capture is judged there, so the two may
                     // come in either order.
                     return Take(ParseCaptureRing(v), [&](auto r) { o.captureRing = r; });
                 }},
                {"min-rate", "[OP=]PCT",
                 "minimum success rate in percent, for one operation (" + CardOperationNames() +
                     ", query) or for every card operation; repeatable",
                 SetMinRate},
                {"progress-interval", "S",
                 "seconds between progress updates (default " + ShortSeconds(kTerminalProgressInterval) +
                     " on a terminal, " + ShortSeconds(kPlainProgressInterval) + " otherwise)",
                 [](RunOptions& o, std::string_view v) {
                     // Left unset when the option is missing, since the default depends on whether
                     // the output is a terminal, which is not known here.
                     return Take(bus::ParseTime(v, bus::TimeSpelling::kSeconds),
                                 [&](auto s) { o.progressInterval = s; });
                 }},
                {"reconnect-timeout", "SECONDS",
                 "how long a port that went away during the run may take to come back before the run ends with exit "
                 "status 3 (default " +
                     ShortSeconds(defaults.reconnectTimeout) + ")",
                 [](RunOptions& o, std::string_view v) {
                     return Take(bus::ParseTime(v, bus::TimeSpelling::kSeconds),
                                 [&](auto s) { o.reconnectTimeout = s; });
                 }},
                {"checkpoint", "SECONDS",
                 "while the run goes on, write the CSV and JSON reports asked for every SECONDS and when an outage "
                 "starts and ends, each marked as a checkpoint, so that a run that is killed keeps its figures "
                 "(default " +
                     ShortSeconds(defaults.checkpointInterval) + ")",
                 [](RunOptions& o, std::string_view v) {
                     return Take(bus::ParseTime(v, bus::TimeSpelling::kSeconds),
                                 [&](auto s) { o.checkpointInterval = s; });
                 }},
                {"bench", "NAME", "the bench label of the metrics (default the host name)",
                 [](RunOptions& o, std::string_view v) {
                     // An empty bench stands for the host name, so an empty value is refused
                     // rather than taken as that default.
                     if (v.empty()) return std::string("an empty name");
                     o.bench = v;
                     return std::string();
                 }},
#if TARKEL_METRICS_HTTP
                {"metrics-listen", "HOST:PORT",
                 "serve the run's figures for Prometheus at http://HOST:PORT/metrics while the run lasts (host "
                 "127.0.0.1 "
                 "unless given)",
                 [](RunOptions& o, std::string_view v) {
                     // Host and port are stored together from one checked value. A non-empty host
                     // is what makes Metrics() true, whatever the port.
                     return Take(ParseListenAddress(v), [&](const ListenAddress& a) {
                         o.metricsHost = a.host;
                         o.metricsPort = a.port;
                     });
                 }},
                {"metrics-linger", "TIME",
                 "after the run, serve /metrics this much longer so that the last scrape sees the final figures (e.g. "
                 "the scrape interval)",
                 [](RunOptions& o, std::string_view v) {
                     return Take(bus::ParseTime(v, bus::TimeSpelling::kWithUnit), [&](auto d) { o.metricsLinger = d; });
                 }},
#endif
                {"metrics-file", "FILE",
                 "write the same figures to FILE every " + ShortSeconds(kMetricsFileInterval) +
                     " s and at the end (for the textfile collector of " + kTextfileExporter + ")",
                 [](RunOptions& o, std::string_view v) {
                     // Metrics() reads an empty metricsFile as no file wanted, so an empty name
                     // must not get through.
                     if (v.empty()) return std::string("an empty file name");
                     o.metricsFile = v;
                     return std::string();
                 }},
                {"quiet", nullptr, "no progress line", SetFlag<&RunOptions::quiet>},
                {"help", nullptr, "show this help and exit", SetFlag<&RunOptions::help>, "h"},
        };
    }();
    return options;
}

// Qt reports an option under the name the user typed, so "h" and "help" must both lead to the same
// entry. ParseRunOptions uses the result without a null check: whatever is registered with the
// parser needs a row in the table.
const OptionEntry* FindOption(const QString& name) {
    for (const OptionEntry& entry : Options())
        if (name == QLatin1String(entry.name) || (entry.letter != nullptr && name == QLatin1String(entry.letter)))
            return &entry;
    return nullptr;
}

constexpr const char* kDescription =
    "Runs the cycle test of the tarkel console without a window: polls the status of\n"
    "every chosen dispenser and runs the chosen card operations whenever a card is in\n"
    "position, with the console's pauses and messages, until the run ends; then\n"
    "writes the statistics per address and operation.";

// HelpText appends this after the text of the options. The platform branches sit inside a run of
// adjacent string literals that the compiler joins, so they may hold nothing but literals.
constexpr const char* kAfterOptions =
    "\nOptions take their value as the next argument or after '=' (--baud=19200).\n"
    "@FILE reads options from FILE, one a line (\"--port COM3\"; '#' starts a\n"
    "comment line); an option given after it wins.\n"
    "\n"
#if defined(_WIN32)
    "Ctrl-C or Ctrl-Break ends the run at the end of the current pass, like Stop,\n"
    "and the report is still written; a second one ends the program at once.\n"
#else
    "Ctrl-C (SIGINT) or SIGTERM ends the run at the end of the current pass, like\n"
    "Stop, and the report is still written; a second one ends the program at once.\n"
#endif
    "\n"
    "A port that goes away during the run is reopened every 0.5 s and the tested\n"
    "addresses probed again until they answer; the outages are reported apart.\n"
    "Every run ends with a summary table on standard output.\n"
    "\n"
    "Exit status: 0 when every operation reached its minimum rate, 1 when one fell\n"
    "short, 2 for a usage error, a port that does not open, a file that cannot be\n"
    "written or no device answering the probe, 3 when the port went away and did\n"
    "not come back within --reconnect-timeout, 4 when a capture, report or\n"
    "metrics file asked for could not be completed (whatever the run's result).\n";

// Shared by parsing and help, so the help lists exactly the options that are registered for
// parsing.
void AddOptions(QCommandLineParser& parser) { cli::AddOptions(parser, kDescription, Options()); }

// What can only be judged once every option is read.
std::string CheckWhole(const RunOptions& options) {
    if (options.port.empty()) return "no port given: use --port COMn or --port /dev/...";
    if (options.captureRing.fileBytes != 0 && !options.capture) return "--capture-ring: no --capture to keep in a ring";
    // Only rates given by name are checked; a rate for all card operations names none that could
    // be missing. The map is ordered by operation, so with several misfits the lowest enumerator
    // is reported, not the first one typed.
    for (const auto& [operation, rate] : options.minRates) {
        // The status query is part of every pass and never appears in the operations list, so it
        // counts as run. With the default operations, "query=99" passes while "retain=90" is an
        // error.
        const bool runs =
            operation == Operation::Query ||
            std::find(options.operations.begin(), options.operations.end(), operation) != options.operations.end();
        if (!runs)
            return std::string("--min-rate ") + cycle::OperationName(operation) +
                   ": that operation is not run (see --ops)";
    }
    return {};
}

}  // namespace

// The operation's own rate wins over the general one. After "--min-rate 95 --min-rate scan=99"
// Scan needs 99, Front 95 and Query 0, as the general rate covers card operations only.
double RunOptions::MinRate(Operation operation) const {
    if (const auto own = minRates.find(operation); own != minRates.end()) return own->second;
    if (operation != Operation::Query && minRateForAll) return *minRateForAll;
    return 0.0;
}

// Tells a minimum of 0 that was asked for from none at all, which MinRate reports alike. The
// conditions mirror those of MinRate and have to change with them.
bool RunOptions::HasMinRate(Operation operation) const {
    return minRates.contains(operation) || (operation != Operation::Query && minRateForAll.has_value());
}

// On an error the options may be partly filled, with the values stored before the bad one, so a
// caller has to look at the error before using them.
ParsedOptions ParseRunOptions(std::span<const std::string> args) {
    QCommandLineParser parser;
    AddOptions(parser);

    // A line that is not made of our options points to the list of them; a
    // bad value or a missing port says itself what is wrong.
    constexpr const char* kSeeHelp = " (see tarkel_cycle --help)";
    ParsedOptions parsed;
    std::vector<std::string> expanded;  // @FILE replaced by its options
    // Expansion comes before Qt sees the line, so options from a file take the place of its @FILE
    // argument and a later one on the command line can still override them.
    if (std::string error = cli::ExpandArgumentFiles(args, expanded); !error.empty()) {
        parsed.error = error;
        return parsed;
    }
    if (std::string error = cli::ParseOptions(parser, expanded); !error.empty()) {
        parsed.error = error + kSeeHelp;
        return parsed;
    }
    // Every value is checked in the order given, so the first bad one is the
    // one reported; repeatable options add up, of any other the last counts.
    std::map<const OptionEntry*, qsizetype> taken;  // values of each option used so far
    // Qt lists a name once for every time it was given, in command-line order, so a repeated
    // option comes round again with its next value.
    for (const QString& name : parser.optionNames()) {
        const OptionEntry* entry = FindOption(name);
        // values() returns all values of the option at once, so the counter picks the one that
        // belongs to this turn. For "--report a.csv --report b.json" the first turn reads index 0
        // and the second index 1; a new map entry starts at 0. Counting by entry and not by name
        // lets an alias share the count. A switch has no values to index, hence the empty string.
        const std::string value =
            entry->value != nullptr ? parser.values(name).at(taken[entry]++).toStdString() : std::string();
        if (std::string error = entry->set(parsed.options, value); !error.empty()) {
            // Uses the long name from the table, even when the alias was typed.
            parsed.error = "--" + std::string(entry->name) + ": " + error;
            return parsed;
        }
    }
    // Asking for help must work without a port, so the check of the whole is skipped then. A bad
    // value next to --help is still reported, because the setters have already run.
    if (!parsed.options.help) parsed.error = CheckWhole(parsed.options);
    return parsed;
}

std::string HelpText() {
    // A fresh parser that never parses anything: the help depends only on the table, not on the
    // arguments given.
    QCommandLineParser parser;
    AddOptions(parser);
    // The help names the program as installed, with the one option every run needs.
    return cli::HelpWithUsage(parser, "Usage: tarkel_cycle --port COMn|PATH|URL [OPTION]...") + kAfterOptions;
}

}  // namespace tarkel::runner
