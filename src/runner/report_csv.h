// The report as CSV: a block of settings (setting,value), an empty line, then
// the statistics table (one row per operation over all addresses, then per
// address and operation).
#pragma once

#include <string>

#include "run_report.h"

namespace tarkel::runner {

std::string CsvReport(const RunReport& report);

}  // namespace tarkel::runner
