// The report as JSON:
//   {"tool": "tarkel_cycle", "settings": {...}, "run": {...},
//    "totals": [{"operation": "scan", ..., "min_rate": 95.000, "met": true}, ...],
//    "addresses": [{"address": 0, "operations": [{"operation": "query", ...}, ...]}, ...]}
// docs/cycle-runner.md lists every member.
#pragma once

#include <string>

#include "run_report.h"

namespace tarkel::runner {

std::string JsonReport(const RunReport& report);

}  // namespace tarkel::runner
