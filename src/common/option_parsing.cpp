#include "option_parsing.h"

#include <QStringList>

namespace tarkel::cli {
namespace {

// Qt words its errors as sentences ("Unknown option 'x'."); ours are phrases
// that the program puts into a line of its own.
std::string Phrase(QString text) {
    if (text.endsWith(u'.')) text.chop(1);
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return text.toStdString();
}

}  // namespace

void AddOption(QCommandLineParser& parser, const OptionName& option) {
    QStringList names;
    if (option.letter != nullptr) names << QString::fromUtf8(option.letter);
    names << QString::fromUtf8(option.name);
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
    if (std::string error = ParseOptionsAndWords(parser, args); !error.empty()) return error;
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        return "unexpected argument '" + extra.first().toStdString() + "'";
    return {};
}

std::string HelpWithUsage(const QCommandLineParser& parser, std::string_view usage) {
    const QString generated = parser.helpText();
    return std::string(usage) + generated.mid(generated.indexOf(u'\n')).toStdString();
}

}  // namespace tarkel::cli
