// The command-line programs' shared use of Qt's QCommandLineParser.
#pragma once

#include <QCommandLineParser>
#include <span>
#include <string>

namespace tarkel {

// Parses `args` (without the program name) with `parser`. Empty when they
// parsed; otherwise Qt's error worded as the tools word theirs, a phrase
// ("unknown option 'x'") the program puts into a line of its own, where Qt
// writes a sentence ("Unknown option 'x'.").
std::string ParseArguments(QCommandLineParser& parser, std::span<const std::string> args);

}  // namespace tarkel
