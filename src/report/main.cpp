// tarkel_report: a tarkel_cycle run as a page with its charts. The charts are
// drawn by Qt on its offscreen platform, so the program needs no display.
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "report_program.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const tarkel::report::ParsedReportOptions parsed = tarkel::report::ParseReportOptions(args);
    if (!parsed.error.empty()) {
        std::cerr << "tarkel_report: " << parsed.error << '\n';
        return tarkel::report::kExitUsage;
    }
    if (parsed.options.help) return tarkel::report::RunReportProgram(parsed.options, std::cout, std::cerr);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return tarkel::report::RunReportProgram(parsed.options, std::cout, std::cerr);
}
