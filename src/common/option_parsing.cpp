/*
 * Turns command-line arguments into parser state or one error phrase, where an empty string means
 * success. AddOption has to register the options before either parse function runs, because the
 * parser reports names it does not know as errors. ExpandArgumentFiles works on the raw arguments
 * and needs no parser; it belongs before the parse, which would take "@FILE" as a plain word.
 */
#include "option_parsing.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <utility>

namespace tarkel::cli {
namespace {

// Qt words its errors as sentences ("Unknown option 'x'."); ours are phrases
// that the program puts into a line of its own.
std::string Phrase(QString text) {
    if (text.endsWith(u'.')) text.chop(1);
    // An empty text has no first character to lower.
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return text.toStdString();
}

}  // namespace

void AddOption(QCommandLineParser& parser, const OptionName& option) {
    QStringList names;
    if (option.letter != nullptr) names << QString::fromUtf8(option.letter);
    names << QString::fromUtf8(option.name);
    // An empty value name makes the option a switch for Qt, one that takes no value.
    parser.addOption(
        QCommandLineOption(names, option.help, option.value != nullptr ? QString::fromUtf8(option.value) : QString()));
}

std::string ParseOptionsAndWords(QCommandLineParser& parser, std::span<const std::string> args) {
    QStringList arguments{QStringLiteral("program")};  // parse() skips the first entry, the program name
    for (const std::string& arg : args) arguments << QString::fromStdString(arg);
    if (!parser.parse(arguments)) return Phrase(parser.errorText());
    return {};
}

std::string ParseOptions(QCommandLineParser& parser, std::span<const std::string> args) {
    // Extra words are looked at only after a clean parse, so a parser error is reported ahead of
    // them.
    if (std::string error = ParseOptionsAndWords(parser, args); !error.empty()) return error;
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        return "unexpected argument '" + extra.first().toStdString() + "'";
    return {};
}

namespace {

// One line of an argument file as the arguments it stands for; empty, or why not.
std::string ArgumentsOfLine(const QString& text, std::vector<std::string>& out) {
    // Trimming also removes the '\r' of a CRLF file, since the caller splits at '\n' only.
    const QString line = text.trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) return {};
    if (line.startsWith(u'@')) return "'" + line.toStdString() + "': argument files do not nest";
    // Size 2 is a bare "--", which would turn everything after it into positional words.
    if (!line.startsWith(QLatin1String("--")) || line.size() == 2)
        return "'" + line.toStdString() + "' is not an option (lines start with --)";
    const qsizetype blank = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
    // An '=' counts only before the first blank: "--report=a b.json" stays one argument, while
    // "--report a=b.json" becomes "--report" and "a=b.json".
    if (blank < 0 || line.left(blank).contains(u'=')) {
        out.push_back(line.toStdString());  // "--quiet", "--port=COM3"
        return {};
    }
    out.push_back(line.left(blank).toStdString());
    out.push_back(line.mid(blank).trimmed().toStdString());
    return {};
}

}  // namespace

std::string ExpandArgumentFiles(std::span<const std::string> args, std::vector<std::string>& expanded) {
    // After an error, expanded still holds the arguments gathered up to that point, so use it only
    // when the result is empty.
    expanded.clear();
    for (const std::string& arg : args) {
        // A lone "@" names no file and passes through as an ordinary argument.
        if (!arg.starts_with('@') || arg.size() == 1) {
            expanded.push_back(arg);
            continue;
        }
        const QString path = QString::fromStdString(arg.substr(1));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return arg + ": cannot read it: " + file.errorString().toStdString();
        // One byte more than the limit is enough to tell a larger file from one of exactly 65536
        // bytes, without loading the rest.
        const QByteArray content = file.read(kArgumentFileLimit + 1);
        if (content.size() > kArgumentFileLimit)
            return arg + ": larger than " + std::to_string(kArgumentFileLimit / 1024) + " KiB, not an argument file";
        const QStringList lines = QString::fromUtf8(content).split(u'\n');
        for (qsizetype n = 0; n < lines.size(); ++n)
            if (std::string why = ArgumentsOfLine(lines[n], expanded); !why.empty())
                return arg + " line " + std::to_string(n + 1) + ": " + std::move(why);
    }
    return {};
}

std::string HelpWithUsage(const QCommandLineParser& parser, std::string_view usage) {
    const QString generated = parser.helpText();
    // The kept part begins with the line break itself, so usage needs none at its end.
    return std::string(usage) + generated.mid(generated.indexOf(u'\n')).toStdString();
}

}  // namespace tarkel::cli
