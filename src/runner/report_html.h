// The HTML report of tarkel_cycle: the runner keeps free of Qt Widgets and
// hands its JSON report to the installed tarkel_report program, which draws
// the run's charts (docs/cycle-runner.md).
#pragma once

#include <string>

namespace tarkel::runner {

inline constexpr const char* kReportProgram = "tarkel_report";

// tarkel_report beside the running executable, else on PATH; empty when
// there is none.
std::string FindReportProgram();

// Runs tarkel_report on the JSON report at jsonPath to write htmlPath. Empty
// on success, otherwise one line saying why there is no page.
std::string MakeHtmlReport(const std::string& jsonPath, const std::string& htmlPath);

}  // namespace tarkel::runner
