/*
 * Turns the program's arguments into a ProgramOptions, driven by one table that holds each
 * option's name, help text and handler. Qt's parser splits the arguments first; then the table is
 * walked and each given value goes to its handler, which checks it, stores it and returns an error
 * text or an empty string. The first error ends the walk. The help is built from the same table,
 * so a new option needs a handler and a row. The parsing helpers report bad input as an empty or
 * failed result and leave the wording to the handlers.
 */
#include "command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "option_parsing.h"
#include "port_names.h"
#include "protocol/commands.h"
#include "value_parsing.h"

namespace tarkel::sim {
namespace {

// Checks one value and stores it; returns the error text, empty when the value is good.
using Handler = std::string (*)(ProgramOptions& options, std::string_view value);

// One row of kOptions, used both to declare the option to the parser and to apply its values. The
// letter comes last with a default so that rows without an alias can leave it out.
struct OptionEntry {
    const char* name;   // long name, used as --name
    const char* value;  // the value's name in the help; nullptr: a switch without a value
    const char* help;
    Handler apply;
    const char* letter = nullptr;  // a one-letter alias, used as -l
};

bool SameWord(std::string_view text, const char* word) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
               .compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// The option's own words say what is wanted; the reading itself is the one
// every program shares (value_parsing.h).
using bus::ParseNumber;

// Accepts 0 and 1 themselves as well as what lies between. The range test is a negated "inside" so
// that NaN, for which both comparisons are false, is refused too; testing for below 0 or above 1
// would let it through.
std::optional<double> ParseProbability(std::string_view text) {
    const bus::Parsed<double> value = ParseNumber<double>(text);
    if (!value.Ok() || !(value.value >= 0.0 && value.value <= 1.0)) return std::nullopt;
    return value.value;
}

// Reads a status by name or by number, from 1 up to the code of Busy; 0 is not accepted. Names are
// tried first, and a leading 0x selects base 16. A status numbered above Busy would be refused
// here, so Busy has to stay the highest one that can be asked for.
std::optional<proto::Status> ParseFailStatus(std::string_view text) {
    // Busy must stay below 255, or this condition would hold for every value of the one-byte
    // counter.
    for (std::uint8_t code = 1; code <= proto::ToByte(proto::Status::Busy); ++code) {
        if (SameWord(text, proto::StatusName(code))) return static_cast<proto::Status>(code);
    }
    const auto number = ParseNumber<unsigned>(text, text.starts_with("0x") ? 16 : 10);
    if (number.Ok() && number.value >= 1 && number.value <= proto::ToByte(proto::Status::Busy)) {
        return static_cast<proto::Status>(number.value);
    }
    return std::nullopt;
}

// A command name of the bus ("EJECT_OUT", case-insensitive) or its code ("0x22").
std::optional<std::uint8_t> ParseCommandCode(std::string_view text) {
    // toupper needs a value in the unsigned char range, hence the lambda's parameter type; a
    // negative char would be undefined behaviour. The names in the command table are compared as
    // they stand, so they must be upper case there.
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const proto::CommandInfo& info : proto::AllCommands()) {
        if (upper == info.name) return proto::ToByte(info.command);
    }
    if (text.starts_with("0x") || text.starts_with("0X")) {
        const auto code = ParseNumber<unsigned>(text, 16);
        // A numeric code is limited only by the size of the command byte; it passes whether or not
        // the command table has an entry for it.
        if (code.Ok() && code.value <= 0xFF) return static_cast<std::uint8_t>(code.value);
    }
    return std::nullopt;
}

// Device addresses as the simulator's options write them: decimal or hex.
bus::Parsed<std::vector<int>> ParseDeviceList(std::string_view text) {
    // Shared by --devices, --silent and --fault, so all three take the same list syntax.
    return bus::ParseAddressList(text, bus::AddressSpelling::kDecimalOrHex);
}

// "CMD=REST": the commands named (ALL for every one) and the text after '='.
std::optional<std::pair<std::vector<std::uint8_t>, std::string_view>> SplitCommandRule(std::string_view value) {
    // Cuts at the first '='. The second half is returned as a view into value, so it is good only
    // as long as the caller's text is. It may be empty, which is left for the caller to judge.
    const std::size_t equals = value.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = value.substr(0, equals);
    std::vector<std::uint8_t> codes;
    if (SameWord(name, "ALL")) {
        // ALL is spread out into the codes of the table, so the rules stay per command and a later
        // rule for one command can replace just its share of an earlier ALL.
        for (const proto::CommandInfo& info : proto::AllCommands()) codes.push_back(proto::ToByte(info.command));
    } else if (const auto code = ParseCommandCode(name)) {
        codes.push_back(*code);
    } else {
        return std::nullopt;
    }
    return std::make_pair(codes, value.substr(equals + 1));
}

// Like the other handlers that check their value, this stores it only once it has passed, so a
// refused value leaves the old setting in place.
std::string ApplyPort(ProgramOptions& o, std::string_view value) {
    if (const auto n = bus::ParseComName(value)) {
        o.sim.line.comNumber = *n;
        return {};
    }
    return "--port wants a name COM1..COM256";
}

// The text is copied because value points into a string that lives only while the handler runs.
// The directory itself is not checked here.
std::string ApplyPortDir(ProgramOptions& o, std::string_view value) {
    o.sim.line.portDir = std::string(value);
    return {};
}

// A switch gets an empty value, ignored here; the parameter stays so that the function fits
// Handler.
std::string ApplyReplace(ProgramOptions& o, std::string_view) {
    o.sim.line.replaceLink = true;
    return {};
}

std::string ApplyDevices(ProgramOptions& o, std::string_view value) {
    const auto list = ParseDeviceList(value);
    if (!list.Ok()) return "--devices wants addresses 0..15 such as 0,3,12 or 0-3, each once";
    // assign replaces the earlier list, so after --devices 0-3 --devices 5 only address 5 remains.
    o.sim.bus.devices.assign(list.value.begin(), list.value.end());
    return {};
}

std::string ApplyBaud(ProgramOptions& o, std::string_view value) {
    const auto baud = ParseNumber<int>(value);
    if (!baud.Ok() || baud.value < 50 || baud.value > 4000000) return "--baud wants a rate from 50 to 4000000";
    o.sim.line.baud = baud.value;
    return {};
}

std::string ApplyWireTime(ProgramOptions& o, std::string_view) {
    o.sim.line.emulateWireTime = true;
    return {};
}

std::string ApplySeed(ProgramOptions& o, std::string_view value) {
    const auto seed = ParseNumber<std::uint64_t>(value);
    if (!seed.Ok()) return "--seed wants a whole number";
    o.sim.bus.seed = seed.value;
    return {};
}

std::string ApplyFirmware(ProgramOptions& o, std::string_view value) {
    o.sim.bus.firmware = std::string(value);
    return {};
}

std::string ApplyAutoFeed(ProgramOptions& o, std::string_view) {
    o.sim.bus.feed.automatic = true;
    return {};
}

std::string ApplyFeedSide(ProgramOptions& o, std::string_view value) {
    // Matched exactly, unlike command and status names: Front is refused.
    if (value == "front") {
        o.sim.bus.feed.side = CardSide::Front;
    } else if (value == "rear") {
        o.sim.bus.feed.side = CardSide::Rear;
    } else {
        return "--feed-side wants front or rear";
    }
    return {};
}

std::string ApplyFeedDelay(ProgramOptions& o, std::string_view value) {
    const auto ms = ParseNumber<unsigned>(value);
    if (!ms.Ok()) return "--feed-delay wants milliseconds";
    o.sim.bus.feed.delay = std::chrono::milliseconds(ms.value);
    return {};
}

std::string ApplyQrShare(ProgramOptions& o, std::string_view value) {
    const auto share = ParseProbability(value);
    if (!share) return "--qr-share wants a share from 0 to 1";
    o.sim.bus.feed.qrShare = *share;
    return {};
}

// Takes the value apart from the outside in: EJECT_OUT=0.1:BUSY splits at '=' into the command and
// 0.1:BUSY, then at ':' into 0.1 and BUSY. The rules are written only once all parts are good, so
// a bad status or rate changes no command.
std::string ApplyFailRate(ProgramOptions& o, std::string_view value) {
    constexpr const char* kUsage = "--fail-rate wants CMD=P or CMD=P:STATUS (CMD a command name or ALL, P from 0 to 1)";
    const auto rule = SplitCommandRule(value);
    if (!rule) return kUsage;
    std::string_view rest = rule->second;
    // Without a ':' the rule keeps the status that FailRule starts with.
    FailRule fail;
    if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
        const auto status = ParseFailStatus(rest.substr(colon + 1));
        if (!status) return kUsage;
        fail.status = *status;
        rest = rest.substr(0, colon);
    }
    const auto rate = ParseProbability(rest);
    if (!rate) return kUsage;
    fail.rate = *rate;
    // Each rule overwrites the one held for that code. ALL=0.1 followed by EJECT_OUT=0.5 leaves
    // EJECT_OUT at 0.5 and the other commands at 0.1; in the opposite order ALL wins everywhere.
    for (std::uint8_t code : rule->first) o.sim.bus.faults.failRate[code] = fail;
    return {};
}

std::string ApplyDropRate(ProgramOptions& o, std::string_view value) {
    const auto rule = SplitCommandRule(value);
    // A rule that did not split gives no rate either, so the one test below covers both errors,
    // and rule is known to be set in the loop.
    const auto rate = rule ? ParseProbability(rule->second) : std::nullopt;
    if (!rate) return "--drop-rate wants CMD=P (CMD a command name or ALL, P from 0 to 1)";
    for (std::uint8_t code : rule->first) o.sim.bus.faults.dropRate[code] = *rate;
    return {};
}

std::string ApplyCorrupt(ProgramOptions& o, std::string_view value) {
    const auto rate = ParseProbability(value);
    if (!rate) return "--corrupt wants a probability from 0 to 1";
    o.sim.bus.faults.corruptRate = *rate;
    return {};
}

// Looks the name up in kCorruptKinds and gathers the names passed on the way. They are used only
// when no name matches, by which time the list is complete, so the error text follows the table by
// itself.
std::string ApplyCorruptKind(ProgramOptions& o, std::string_view value) {
    std::string names;
    for (const CorruptKindName& kind : kCorruptKinds) {
        if (value == kind.name) {
            o.sim.bus.faults.corruptKind = kind.kind;
            return {};
        }
        names += (names.empty() ? "" : ", ") + std::string(kind.name);
    }
    return "--corrupt-kind wants one of " + names;
}

std::string ApplyNoise(ProgramOptions& o, std::string_view value) {
    const auto rate = ParseProbability(value);
    if (!rate) return "--noise wants a probability from 0 to 1";
    o.sim.bus.faults.noiseRate = *rate;
    return {};
}

std::string ApplyEcho(ProgramOptions& o, std::string_view) {
    o.sim.line.echo = true;
    return {};
}

std::string ApplyUnplugEvery(ProgramOptions& o, std::string_view value) {
    // Without a ':' colon is npos: the first substr then takes the whole value, and the length is
    // read from an empty view. For 30:2 the two parts are 30 and 2.
    const std::size_t colon = value.find(':');
    const auto every = bus::ParseTime(value.substr(0, colon), bus::TimeSpelling::kSeconds);
    const auto length = bus::ParseTime(colon != std::string_view::npos ? value.substr(colon + 1) : std::string_view(),
                                       bus::TimeSpelling::kSeconds);
    if (!every.Ok() || !length.Ok()) return "--unplug-every wants SECONDS:LENGTH, both in seconds above 0 (e.g. 30:2)";
    o.sim.line.unplugEvery = {every.value, length.value};
    return {};
}

std::string ApplySlow(ProgramOptions& o, std::string_view value) {
    const auto ms = ParseNumber<unsigned>(value);
    if (!ms.Ok()) return "--slow wants milliseconds";
    o.sim.bus.faults.slow = std::chrono::milliseconds(ms.value);
    return {};
}

std::string ApplySilent(ProgramOptions& o, std::string_view value) {
    const auto list = ParseDeviceList(value);
    if (!list.Ok()) return "--silent wants addresses 0..15";
    // Addresses are added to those already held, so --silent 1 --silent 4 marks both, while
    // --devices starts afresh each time.
    o.sim.bus.faults.silent.insert(list.value.begin(), list.value.end());
    return {};
}

std::string ApplyFault(ProgramOptions& o, std::string_view value) {
    const auto list = ParseDeviceList(value);
    if (!list.Ok()) return "--fault wants addresses 0..15";
    o.sim.bus.faults.machineFault.insert(list.value.begin(), list.value.end());
    return {};
}

std::string ApplyRecordFile(ProgramOptions& o, std::string_view value) {
    o.recordFile = std::string(value);
    return {};
}

std::string ApplyQuitOnEof(ProgramOptions& o, std::string_view) {
    o.quitOnEof = true;
    return {};
}

std::string ApplyHelp(ProgramOptions& o, std::string_view) {
    o.help = true;
    return {};
}

// The row order is also the order in which options are applied, whatever their order on the
// command line, and it decides which error is reported when several values are bad. The defaults
// named in the help texts are plain words: changing a default elsewhere means changing the text
// here too.
const OptionEntry kOptions[] = {
    {"port", "COMn", "publish the line as COMn in the port directory (default COM1)", ApplyPort},
    {"port-dir", "DIR",
     "port directory (default $TARKEL_PORT_DIR, else $XDG_RUNTIME_DIR/tarkel/ports, else "
     "~/.local/state/tarkel/ports); created if missing",
     ApplyPortDir},
    {"replace", nullptr, "take over an existing COMn link (a dangling one is always replaced)", ApplyReplace},
    {"devices", "LIST", "bus addresses of the devices, e.g. 0,3,12 or 0-15 (default 0)", ApplyDevices},
    {"baud", "N", "baud rate for --emulate-wire-time (default: the rate the host set on the line, else 9600)",
     ApplyBaud},
    {"emulate-wire-time", nullptr,
     "answer no sooner than a real line could carry the request, and pace answer bytes at 10 bits a byte",
     ApplyWireTime},
    {"echo", nullptr,
     "hand every byte the host sends straight back to it before any answer, as a two-wire RS-485 adapter does",
     ApplyEcho},
    {"unplug-every", "SECONDS:LENGTH",
     "pull the line out every SECONDS for LENGTH seconds, as with unplug (for soak runs)", ApplyUnplugEvery},
    {"seed", "N", "seed of the fault and card random numbers; the same seed repeats a run (default 1)", ApplySeed},
    {"firmware", "TEXT", "firmware version text the devices answer to RESET (default \"TARKEL-SIM V1.0\")",
     ApplyFirmware},
    {"auto-feed", nullptr,
     "push a new card into every device whose channel has been empty for the feed delay (from the start, "
     "or since its last card was handed out, taken or retained)",
     ApplyAutoFeed},
    {"feed-side", "front|rear",
     "where fed cards enter (default front; a front entry is refused while entry is forbidden)", ApplyFeedSide},
    {"feed-delay", "MS", "feed delay in milliseconds (default 1000)", ApplyFeedDelay},
    {"qr-share", "P", "share of new cards carrying a QR code instead of a 1D code (default 0.25)", ApplyQrShare},
    {"fail-rate", "CMD=P[:STATUS]",
     "refuse command CMD (a name such as EJECT_OUT, a code such as 0x22, or ALL) with probability P, "
     "answering STATUS (default BUSY) without doing it; repeatable",
     ApplyFailRate},
    {"drop-rate", "CMD=P", "lose command CMD with probability P: no answer, nothing done; repeatable", ApplyDropRate},
    {"corrupt", "P", "change one byte of an answer with probability P (the command is still done)", ApplyCorrupt},
    {"corrupt-kind", "KIND",
     "what --corrupt changes: checksum (a byte after the header; the default), or address, sequence or "
     "command (that header field, with a good checksum)",
     ApplyCorruptKind},
    {"noise", "P", "send a burst of random bytes before an answer with probability P", ApplyNoise},
    {"slow", "MS", "delay every answer by MS milliseconds", ApplySlow},
    {"silent", "LIST", "devices at these addresses are present but never answer; repeatable", ApplySilent},
    {"fault", "LIST", "devices at these addresses start with a machine fault; repeatable", ApplyFault},
    {"record-file", "PATH", "write the run's record as JSON to PATH when the program ends", ApplyRecordFile},
    {"quit-on-eof", nullptr, "end the program when standard input closes (by default only the control channel ends)",
     ApplyQuitOnEof},
    {"help", nullptr, "show this help and exit", ApplyHelp, "h"},
};

constexpr const char* kDescription =
    "Simulates up to sixteen card dispensers on one serial line: a pseudo-terminal published\n"
    "as COMn, answering the dispenser bus protocol. Prints one line saying where it listens.";

// Printed after the option list. It describes the control lines, the sensors and the device rules
// in its own words, so a change to the control commands, the position table or the device model
// has to be repeated here.
constexpr const char* kAfterOptions =
    "\nControl lines on standard input:\n"
    "  insert A front|rear [1d|qr|blank [DATA]]   push a card into device A\n"
    "  fault A on|off                             set or clear a machine fault\n"
    "  silent A on|off                            make device A stop or resume answering\n"
    "  show [A]                                   print the state of device A (or of all)\n"
    "  unplug SECONDS                             close the line and remove its link, as an adapter\n"
    "                                             that drops out; SECONDS later a new line is\n"
    "                                             published under the same name, devices unchanged\n"
    "  record [json]                              print the record of requests and cards\n"
    "  help                                       list these lines\n"
    "  quit                                       stop, remove the link and exit\n"
    "SIGINT and SIGTERM also stop the simulator and remove the link. Every unplug and every new\n"
    "line is announced on standard output (\"tarkel_sim: unplugged COM7\", \"tarkel_sim: listening\n"
    "on COM7 = /dev/pts/N again\").\n\n"
    "The devices: a card pushed in stops where the device's setting says (read position, rear\n"
    "clamp, or print position 1). Sensors: front clamp 1; scan 1+2; read 2; print 1 2+3;\n"
    "print 2 and rear clamp 3. With an automatic eject time of T > 0 s, a card left T seconds at\n"
    "the front clamp is taken by the customer. Factory reset restores entry, stop position, eject\n"
    "time and reader mode, and keeps the address, the retain counter and the card. A device\n"
    "refuses to move onto an address another device uses.\n"
    "Exit status: 0 after quit or a signal, 1 when the line cannot be opened or published,\n"
    "2 for a bad command line.\n";

// Used for parsing and for the help, so both work from the same options and description.
void AddOptions(QCommandLineParser& parser) { cli::AddOptions(parser, kDescription, kOptions); }

}  // namespace

// When error is set, options may already hold values applied before the bad one, so callers must
// test error before using them.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args) {
    QCommandLineParser parser;
    AddOptions(parser);

    ParsedCommandLine parsed;
    parsed.error = cli::ParseOptions(parser, args);
    if (!parsed.error.empty()) return parsed;
    // Every value given is checked and applied in the order given: repeatable
    // options add up, and of any other option the last value counts.
    for (const OptionEntry& entry : kOptions) {
        const QString name = QString::fromUtf8(entry.name);
        if (!parser.isSet(name)) continue;
        // A switch has no values to list, so it gets one empty string in their place; its handler
        // thus runs once, even when the switch is given twice.
        const QStringList values = entry.value != nullptr ? parser.values(name) : QStringList{QString()};
        for (const QString& value : values) {
            // The temporary std::string lives until the handler returns, which is why handlers
            // that keep text copy it.
            parsed.error = entry.apply(parsed.options, value.toStdString());
            if (!parsed.error.empty()) return parsed;
        }
    }
    return parsed;
}

// Parses no arguments: the options are declared only so that the parser can describe them.
std::string HelpText() {
    QCommandLineParser parser;
    AddOptions(parser);
    return cli::HelpWithUsage(parser, "Usage: tarkel_sim [options]") + kAfterOptions;
}

}  // namespace tarkel::sim
