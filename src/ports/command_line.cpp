/*
 * Turns the argument words into a PortsCommandLine and builds the help text. Both entry points
 * fill a fresh parser through AddOptions, so the options accepted and the options shown by help
 * come from one table. Parsing settles option errors first, then help, then the folders, and last
 * the command word and its operand count. A problem comes back as text in the error field; the
 * caller must test that field before it relies on the command or the operands.
 */
#include "command_line.h"

#include <utility>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include "option_parsing.h"
#include "port_commands.h"
#include "port_names.h"

namespace tarkel::ports {
namespace {

struct CommandEntry {
    const char* word;
    Command command;
    // An exact count, not a minimum: main indexes the operands without a check of its own, so this
    // number must cover each index used there.
    std::size_t operands;  // how many words follow it
    const char* usage;
};

constexpr CommandEntry kCommands[] = {
    {"list", Command::List, 0, "list"},
    {"link", Command::Link, 2, "link COMn TARGET"},
    {"unlink", Command::Unlink, 1, "unlink COMn"},
};

struct OptionEntry {
    const char* name;
    const char* value;  // nullptr: a switch
    const char* help;
    const char* letter = nullptr;
};

// ParsePortsCommandLine looks options up by these names as plain strings, so an entry renamed here
// must be renamed there too.
constexpr OptionEntry kOptions[] = {
    {"help", nullptr, "show this help and exit", "h"},
    {"replace", nullptr, "link: point an existing COMn link elsewhere"},
    {"port-dir", "DIR",
     "port directory of the COMn links (default $TARKEL_PORT_DIR, else $XDG_RUNTIME_DIR/tarkel/ports, else "
     "~/.local/state/tarkel/ports)"},
    {"dev", "DIR", "device folder, with serial/by-id in it (default /dev)"},
    {"sys", "DIR", "sysfs root, with class/tty in it (default /sys)"},
};

constexpr const char* kDescription =
    "Lists the serial devices of this machine (device node, COMn link, driver, USB vendor and product,\n"
    "/dev/serial/by-id name) and manages the COMn links through which the console and the device\n"
    "library open them. Opens no port.";

// The range COM1 to COM30 is plain text here, while port_commands.cpp tests against
// bus::kLastConsolePort; a new limit has to be entered in both.
constexpr const char* kAfterOptions =
    "\nCommands:\n"
    "  list                    the serial devices and the COMn links (the default)\n"
    "  link COMn TARGET        make COMn lead to TARGET, a character device; a /dev/serial/by-id name\n"
    "                          keeps leading to the adapter when it comes back under another ttyUSBn;\n"
    "                          or a network port rfc2217://HOST:PORT or tcp://HOST:PORT\n"
    "                          (over TLS: rfc2217+tls://HOST:PORT, tcp+tls://HOST:PORT)\n"
    "  unlink COMn             remove the link COMn\n"
    "COMn is COM1 to COM30, the ports the console offers. The library opens COMn as the link COMn in\n"
    "the port directory, never anything else; with TARKEL_LEGACY_PORTS=1 in the environment it opens\n"
    "/dev/ttyS<n-1> instead, as the legacy names number the built-in ports. The list's first line says\n"
    "which holds.\n\n"
    "Exit status: 0 done, 1 the system refused (permissions...), 2 a bad name, a target that is neither a\n"
    "character device nor a network port, a COMn that exists (without --replace) or a bad command line.\n";

void AddOptions(QCommandLineParser& parser) {
    cli::AddOptions(parser, kDescription, kOptions);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("list, link or unlink"),
                                 QStringLiteral("[command]"));
}

// An empty value counts as an absent option, so --dev= keeps the fallback instead of yielding an
// empty path.
std::filesystem::path PathOption(const QCommandLineParser& parser, const char* name, std::filesystem::path fallback) {
    const QString value = parser.value(QString::fromUtf8(name));
    return value.isEmpty() ? std::move(fallback) : std::filesystem::path(value.toStdString());
}

}  // namespace

PortsCommandLine ParsePortsCommandLine(std::span<const std::string> args) {
    QCommandLineParser parser;
    AddOptions(parser);

    PortsCommandLine parsed;
    parsed.error = cli::ParseOptionsAndWords(parser, args);
    if (!parsed.error.empty()) return parsed;
    // Help is settled before the words are looked at, so 'link --help' shows the help and not a
    // complaint about missing operands.
    if (parser.isSet(QStringLiteral("help"))) {
        parsed.command = Command::Help;
        return parsed;
    }
    parsed.replace = parser.isSet(QStringLiteral("replace"));
    parsed.roots.portDir = PathOption(parser, "port-dir", bus::PortDirectory());
    parsed.roots.legacyNames = bus::LegacyPortsChosen();
    parsed.roots.dev = PathOption(parser, "dev", parsed.roots.dev);
    parsed.roots.sys = PathOption(parser, "sys", parsed.roots.sys);

    const QStringList words = parser.positionalArguments();
    // No word at all leaves the default command, List, with the roots already filled in.
    if (words.isEmpty()) return parsed;
    const std::string word = words.first().toStdString();
    for (const CommandEntry& entry : kCommands) {
        if (word != entry.word) continue;
        // The words still include the command itself, hence the 1: 'link COM3 /dev/ttyUSB0' is 3
        // words for 2 operands. An extra word is refused like a missing one.
        if (static_cast<std::size_t>(words.size()) != entry.operands + 1) {
            parsed.error = std::string("usage: tarkel_ports ") + entry.usage;
            return parsed;
        }
        parsed.command = entry.command;
        for (qsizetype i = 1; i < words.size(); ++i) parsed.operands.push_back(words[i].toStdString());
        return parsed;
    }
    parsed.error = "unknown command '" + word + "' (list, link or unlink)";
    return parsed;
}

std::string PortsHelpText() {
    QCommandLineParser parser;
    AddOptions(parser);
    return cli::HelpWithUsage(parser, "Usage: tarkel_ports [options] [list | link COMn TARGET | unlink COMn]") +
           kAfterOptions;
}

}  // namespace tarkel::ports
