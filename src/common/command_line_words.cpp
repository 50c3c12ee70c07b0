/*
 * Runs Qt's parser over standard strings and turns its error sentence into a phrase that fits
 * inside a longer line.
 */
#include "command_line_words.h"

#include <QStringList>

namespace tarkel {

std::string ParseArguments(QCommandLineParser& parser, std::span<const std::string> args) {
    QStringList arguments{QStringLiteral("program")};  // parse() skips the first entry, the program name
    for (const std::string& arg : args) arguments << QString::fromStdString(arg);
    if (parser.parse(arguments)) return {};
    QString text = parser.errorText();
    if (text.endsWith(u'.')) text.chop(1);
    // Indexing the first character needs a text that is not empty.
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return text.toStdString();
}

}  // namespace tarkel
