// What the programs' command lines share: Qt's QCommandLineParser reads the
// line; each program keeps its own table of options and its own value checks.
// These helpers make the programs word their errors and help alike.
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarkel::cli {

// One option of a program's table, as the parser learns it.
struct OptionName {
    const char* name;   // long name, used as --name
    const char* value;  // the value's name in the help; nullptr: a switch without a value
    QString help;
    const char* letter;  // a one-letter alias, used as -l; nullptr for none
};
void AddOption(QCommandLineParser& parser, const OptionName& option);

inline QString HelpOf(const char* help) { return QString::fromUtf8(help); }
inline QString HelpOf(const std::string& help) { return QString::fromStdString(help); }

// The program's description and every option of its table (entries with a
// name, value, help and letter, as OptionName has them).
template <class Table>
void AddOptions(QCommandLineParser& parser, const char* description, const Table& table) {
    parser.setApplicationDescription(QString::fromUtf8(description));
    for (const auto& entry : table) AddOption(parser, {entry.name, entry.value, HelpOf(entry.help), entry.letter});
}

// Parses args (without the program name). Empty when the line is made of the
// parser's options only; else one phrase saying what is wrong, in our words
// ("unknown option 'x'", "missing value after '--port'", "unexpected
// argument 'COM1'"), without the period of Qt's sentences.
std::string ParseOptions(QCommandLineParser& parser, std::span<const std::string> args);
// The same for a program that takes words besides its options (a command
// and its operands): they are left to the program, in
// parser.positionalArguments().
std::string ParseOptionsAndWords(QCommandLineParser& parser, std::span<const std::string> args);

// The largest argument file read: a bench's options, never a data file.
inline constexpr qint64 kArgumentFileLimit = qint64{64} * 1024;

// Replaces every argument "@FILE" by the options FILE holds, in place, so
// that an option given after it on the command line wins (the last value of
// an option counts). FILE holds one option a line, with its value after a
// blank or '=' ("--port COM3", "--report /srv/runs/bench 1.json"): the
// value runs to the end of the line, blanks inside kept. Blank lines and
// lines starting with '#' are skipped; a line that is not an option, a file
// larger than kArgumentFileLimit and "@" inside a file (argument files do
// not nest) are refused. Empty on success, else one phrase:
// "@bench.args: cannot read it: No such file or directory",
// "@bench.args line 3: 'COM3' is not an option (lines start with --)".
std::string ExpandArgumentFiles(std::span<const std::string> args, std::vector<std::string>& expanded);

// The parser's help with its first line (which names the program by argv[0],
// or by a placeholder without an application object) replaced by `usage`.
std::string HelpWithUsage(const QCommandLineParser& parser, std::string_view usage);

}  // namespace tarkel::cli
