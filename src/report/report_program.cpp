/*
 * Turns a command line into a written page and an exit code. ParseReportOptions checks the words
 * and settles the output name; RunReportProgram takes those options, loads the report, builds the
 * whole page in memory and only then opens the output. Parsing and the help text set up their
 * parsers through the same function, so both know the same options.
 */
#include "report_program.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSaveFile>

#include "chart_set.h"
#include "html_page.h"
#include "option_parsing.h"
#include "report_input.h"

namespace tarkel::report {
namespace {

constexpr const char* kDescription =
    "Draws a run of tarkel_cycle as one self-contained HTML page: the success\n"
    "rate over time, the response-time histograms and the failure grid of the\n"
    "console's Statistics window, with the run's totals, outages and settings.\n"
    "RUN.json is a JSON report of tarkel_cycle (--report RUN.json).";

constexpr const char* kAfterOptions =
    "\nThe page needs no network and no other file; it opens in any browser.\n"
    "\n"
    "Exit status: 0 when the page was written, 2 for a usage error, a file that\n"
    "is not a JSON report of tarkel_cycle or is of a newer version, or a page\n"
    "that cannot be written.\n";

void AddOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    cli::AddOption(parser, {"output", "FILE",
                            QStringLiteral("the page to write (default: RUN.json's name ending in .html)"), "o"});
    cli::AddOption(parser, {"help", nullptr, QStringLiteral("show this help and exit"), "h"});
}

// Only a lower-case ending is cut: run.json gives run.html, but run.JSON gives run.JSON.html. The
// folder stays in the name, so the page lands beside its report.
std::string DefaultOutput(const std::string& input) {
    const std::string stem = input.ends_with(".json") ? input.substr(0, input.size() - 5) : input;
    return stem + ".html";
}

int Refuse(std::ostream& err, const std::string& message) {
    err << "tarkel_report: " << message << '\n' << std::flush;
    return kExitUsage;
}

}  // namespace

ParsedReportOptions ParseReportOptions(std::span<const std::string> args) {
    ParsedReportOptions parsed;
    QCommandLineParser parser;
    AddOptions(parser);
    // The report is the one word besides the options ("--" ends them, so a
    // file name may start with '-').
    if (std::string error = cli::ParseOptionsAndWords(parser, args); !error.empty()) {
        parsed.error = error + " (see tarkel_report --help)";
        return parsed;
    }
    const QStringList words = parser.positionalArguments();
    if (words.size() > 1) {
        parsed.error = "unexpected argument '" + words[1].toStdString() + "' (see tarkel_report --help)";
        return parsed;
    }
    if (!words.isEmpty()) parsed.options.input = words[0].toStdString();
    parsed.options.help = parser.isSet(QStringLiteral("help"));
    // Help needs no report, so it returns before the input is required; a parsing error or a
    // second word has already been refused by then, even with --help.
    if (parsed.options.help) return parsed;
    if (parsed.options.input.empty()) {
        parsed.error = "no report given: tarkel_report RUN.json [-o RUN.html]";
        return parsed;
    }
    // An --output given with an empty value does not fall back to the default name; it stays empty
    // and is refused below.
    parsed.options.output = parser.isSet(QStringLiteral("output"))
                                ? parser.value(QStringLiteral("output")).toStdString()
                                : DefaultOutput(parsed.options.input);
    if (parsed.options.output.empty()) parsed.error = "--output: an empty file name";
    return parsed;
}

// Uses a parser of its own that never parses anything, just to have the options laid out.
std::string ReportHelpText() {
    QCommandLineParser parser;
    AddOptions(parser);
    return cli::HelpWithUsage(parser, "Usage: tarkel_report RUN.json [-o RUN.html]") + kAfterOptions;
}

int RunReportProgram(const ReportOptions& options, std::ostream& out, std::ostream& err) {
    if (options.help) {
        out << ReportHelpText();
        return kExitWritten;
    }
    const LoadedReport loaded = LoadRunReport(QString::fromStdString(options.input));
    if (!loaded.error.empty()) return Refuse(err, loaded.error);

    charts::ChartSet set;
    // The page is given the bare file name, without the folders the user typed.
    const QByteArray page = HtmlPage(loaded.document, QFileInfo(QString::fromStdString(options.input)).fileName(), set);
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure leaves an
    // earlier page of that name as it was. The order of the conditions matters: commit is reached
    // only after every byte was accepted, and a short write counts as a failure.
    QSaveFile file(QString::fromStdString(options.output));
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size() || !file.commit())
        return Refuse(err, "cannot write '" + options.output + "': " + file.errorString().toStdString());
    return kExitWritten;
}

}  // namespace tarkel::report
