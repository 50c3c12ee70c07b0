// The run's settings and outcome as named lines, for the CSV report's first
// block (the JSON report gives the same facts as typed members).
#pragma once

#include <string>
#include <vector>

#include "run_report.h"

namespace tarkel::runner {

struct SettingLine {
    std::string name;
    std::string value;
    bool outsideText = false;  // came from a device
};

std::vector<SettingLine> SettingLines(const RunReport& report);

// "0 3 12"
std::string AddressesText(const std::vector<int>& addresses);
// "scan front eject"
std::string OperationsText(const std::vector<Operation>& operations);
// Seconds with three decimals: "90.000".
std::string SecondsText(std::chrono::milliseconds time);

}  // namespace tarkel::runner
