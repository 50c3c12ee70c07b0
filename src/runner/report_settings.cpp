/*
 * Lists a run's settings and outcome as name and value texts, in the order a report is to print
 * them. SettingLines escapes nothing: it marks the values that came from a device and leaves the
 * quoting to whoever writes the lines. The other functions turn a list or a duration into a single
 * value for it.
 */
#include "report_settings.h"

#include "report_text.h"

namespace tarkel::runner {

std::string AddressesText(const std::vector<int>& addresses) {
    std::string text;
    for (int address : addresses) text += (text.empty() ? "" : " ") + std::to_string(address);
    return text;
}

std::string OperationsText(const std::vector<Operation>& operations) {
    std::string text;
    for (Operation operation : operations) text += (text.empty() ? "" : " ") + std::string(cycle::OperationName(operation));
    return text;
}

// Dividing by 1000.0 keeps the fraction: 1500 ms gives "1.500", where whole numbers would give
// "1.000".
std::string SecondsText(std::chrono::milliseconds time) { return Fixed(static_cast<double>(time.count()) / 1000.0, 3); }

std::vector<SettingLine> SettingLines(const RunReport& report) {
    const RunSettings& settings = report.settings;
    const RunOptions& options = *settings.options;
    std::vector<SettingLine> lines{
        {"tool", "tarkel_cycle"},
        {"port", options.port},
        {"baud", std::to_string(options.baud)},
        {"addresses", AddressesText(settings.addresses)},
        {"probe", options.Probes() ? "yes" : "no"},
    };
    // The true sets outsideText, so that a writer can treat the version as text from outside.
    for (const auto& [address, version] : settings.firmware)
        lines.push_back({"firmware_" + std::to_string(address), version, true});
    lines.push_back({"operations", OperationsText(options.operations)});
    lines.push_back({"language", options.english ? "en" : "zh"});
    // An unset limit gives an empty value, not a missing line or a 0.
    lines.push_back({"passes_limit", options.passes ? std::to_string(*options.passes) : ""});
    lines.push_back({"duration_limit_s", options.duration ? SecondsText(*options.duration) : ""});
    lines.push_back({"start", settings.startTime});
    lines.push_back({"end", settings.endTime});
    lines.push_back({"passes", std::to_string(settings.passes)});
    lines.push_back({"stopped_by", StopCauseName(settings.stoppedBy)});
    lines.push_back({"exit_code", std::to_string(report.ExitCode())});
    return lines;
}

}  // namespace tarkel::runner
