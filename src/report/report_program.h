// tarkel_report from its arguments to its exit code: reads a tarkel_cycle
// JSON report and writes its page (html_page.h). main() only passes the
// arguments on; tests run this in process.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace tarkel::report {

inline constexpr int kExitWritten = 0;
inline constexpr int kExitUsage = 2;  // usage, a report that is not ours or too new, a file that cannot be written

struct ReportOptions {
    std::string input;   // RUN.json
    std::string output;  // RUN.html; from the input's name when not given
    bool help = false;
};

struct ParsedReportOptions {
    ReportOptions options;
    std::string error;  // one line; empty when the command line is good
};

// `args` without the program name. Never exits and prints nothing.
ParsedReportOptions ParseReportOptions(std::span<const std::string> args);
std::string ReportHelpText();

// Needs a QApplication when it draws (anything but --help and bad input).
int RunReportProgram(const ReportOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tarkel::report
