#include "run_options.h"

#include <algorithm>
#include <string_view>

#include "option_values.h"

namespace tarkel::runner {
namespace {

using Setter = std::string (*)(RunOptions& options, std::string_view value);

struct OptionRule {
    std::string_view name;  // with its dashes
    bool takesValue;
    Setter set;  // the error text, empty when the value was taken
};

template <class T, class Store>
std::string Take(const Parsed<T>& parsed, Store store) {
    if (parsed.Ok()) store(parsed.value);
    return parsed.error;
}

template <bool RunOptions::*flag>
std::string SetFlag(RunOptions& options, std::string_view) {
    options.*flag = true;
    return {};
}

std::string SetMinRate(RunOptions& options, std::string_view value) {
    const std::size_t equals = value.find('=');
    if (equals == std::string_view::npos)
        return Take(ParsePercent(value), [&](double rate) { options.minRateForAll = rate; });
    const std::string_view name = value.substr(0, equals);
    const auto operation = cycle::OperationByName(name);
    if (!operation) return "'" + std::string(name) + "' is not one of scan, front, eject, retain, query";
    return Take(ParsePercent(value.substr(equals + 1)), [&](double rate) { options.minRates[*operation] = rate; });
}

std::string AddReport(RunOptions& options, std::string_view path) {
    if (path.ends_with(".csv")) {
        options.reports.push_back({std::string(path), ReportFormat::Csv});
    } else if (path.ends_with(".json")) {
        options.reports.push_back({std::string(path), ReportFormat::Json});
    } else {
        return "'" + std::string(path) + "' does not end in .csv or .json";
    }
    return {};
}

std::string SetLanguage(RunOptions& options, std::string_view value) {
    if (value != "en" && value != "zh") return "'" + std::string(value) + "' is not en or zh";
    options.english = value == "en";
    return {};
}

const OptionRule kOptions[] = {
    {"--port", true,
     [](RunOptions& o, std::string_view v) { return Take(ParsePortName(v), [&](auto p) { o.port = p; }); }},
    {"--baud", true, [](RunOptions& o, std::string_view v) { return Take(ParseBaud(v), [&](int b) { o.baud = b; }); }},
    {"--addresses", true,
     [](RunOptions& o, std::string_view v) { return Take(ParseAddressList(v), [&](auto a) { o.addresses = a; }); }},
    {"--probe", false, SetFlag<&RunOptions::probe>},
    {"--ops", true,
     [](RunOptions& o, std::string_view v) { return Take(ParseOperationList(v), [&](auto l) { o.operations = l; }); }},
    {"--passes", true,
     [](RunOptions& o, std::string_view v) { return Take(ParseCount(v), [&](std::uint64_t n) { o.passes = n; }); }},
    {"--duration", true,
     [](RunOptions& o, std::string_view v) { return Take(ParseDuration(v), [&](auto d) { o.duration = d; }); }},
    {"--lang", true, SetLanguage},
    {"--log", true,
     [](RunOptions& o, std::string_view v) {
         if (v.empty()) return std::string("an empty file name");
         o.logFile = v;
         return std::string();
     }},
    {"--report", true, AddReport},
    {"--min-rate", true, SetMinRate},
    {"--progress-interval", true,
     [](RunOptions& o, std::string_view v) { return Take(ParseSeconds(v), [&](double s) { o.progressSeconds = s; }); }},
    {"--quiet", false, SetFlag<&RunOptions::quiet>},
    {"--help", false, SetFlag<&RunOptions::help>},
};

const OptionRule* FindOption(std::string_view name) {
    for (const OptionRule& rule : kOptions)
        if (rule.name == name) return &rule;
    return nullptr;
}

// What can only be judged once every option is read.
std::string CheckWhole(const RunOptions& options) {
    if (options.port.empty()) return "no port given: use --port COMn or --port /dev/...";
    for (const auto& [operation, rate] : options.minRates) {
        const bool runs =
            operation == Operation::Query ||
            std::find(options.operations.begin(), options.operations.end(), operation) != options.operations.end();
        if (!runs) return std::string("--min-rate ") + cycle::OperationName(operation) + ": that operation is not run (see --ops)";
    }
    return {};
}

}  // namespace

double RunOptions::MinRate(Operation operation) const {
    if (const auto own = minRates.find(operation); own != minRates.end()) return own->second;
    if (operation != Operation::Query && minRateForAll) return *minRateForAll;
    return 0.0;
}

bool RunOptions::HasMinRate(Operation operation) const {
    return minRates.contains(operation) || (operation != Operation::Query && minRateForAll.has_value());
}

ParsedOptions ParseRunOptions(std::span<const std::string> args) {
    ParsedOptions parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const OptionRule* rule = arg.starts_with("--") ? FindOption(name) : nullptr;
        if (rule == nullptr) {
            parsed.error = "unknown option '" + std::string(arg) + "' (see --help)";
            return parsed;
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            if (!rule->takesValue) {
                parsed.error = std::string(name) + " takes no value";
                return parsed;
            }
            value = arg.substr(equals + 1);
        } else if (rule->takesValue) {
            if (i + 1 == args.size()) {
                parsed.error = std::string(name) + " needs a value";
                return parsed;
            }
            value = args[++i];
        }
        if (std::string error = rule->set(parsed.options, value); !error.empty()) {
            parsed.error = std::string(name) + ": " + error;
            return parsed;
        }
    }
    if (!parsed.options.help) parsed.error = CheckWhole(parsed.options);
    return parsed;
}

std::string UsageText() {
    return R"(Usage: tarkel_cycle --port COMn|PATH [OPTION]...
Runs the cycle test of the tarkel console without a window: polls the status of
every chosen dispenser and runs the chosen card operations whenever a card is in
position, with the console's pauses and messages, until the run ends; then
writes the statistics per address and operation.

Options:
  --port COMn|PATH       serial port: COM1..COM256 (through the port directory,
                         see $TARKEL_PORT_DIR) or an absolute device path
  --baud N               1200 2400 4800 9600 19200 38400 57600 115200 230400
                         (default 9600)
  --addresses LIST       bus addresses to test, e.g. 0,3,12 or 0-3,8; without
                         it every address that answers the probe is tested
  --probe                reset every address first, as Connect does, and record
                         the firmware versions; with --addresses, every listed
                         address must answer
  --ops LIST             card operations: scan, front, eject, retain
                         (default scan,front,eject)
  --passes N             stop after N passes
  --duration TIME        stop after the pass that ends past TIME: 90, 90s,
                         500ms, 15m, 2h (without --passes or --duration the
                         run goes on until Ctrl-C)
  --lang en|zh           language of the log lines (default en)
  --log FILE             write the log lines to FILE
  --report FILE          write the report to FILE.csv or FILE.json; repeatable
  --min-rate [OP=]PCT    minimum success rate in percent, for one operation
                         (scan, front, eject, retain, query) or for every card
                         operation; repeatable
  --progress-interval S  seconds between progress updates (default 0.25 on a
                         terminal, 10 otherwise)
  --quiet                no progress line
  --help                 show this help and exit

Ctrl-C (SIGINT) or SIGTERM ends the run at the end of the current pass, like
Stop, and the report is still written; a second one ends the program at once.

Exit status: 0 when every operation reached its minimum rate, 1 when one fell
short, 2 for a usage error, a port that does not open, a file that cannot be
written or no device answering the probe.
)";
}

}  // namespace tarkel::runner
