// The report writers, one per format; docs/cycle-runner.md describes both.
//
// CSV: a block of settings (setting,value), an empty line, then the
// statistics table (one row per operation over all addresses, then per
// address and operation). Users and scripts parse this text: its columns and
// number forms stay as they are.
//
// JSON: {"tool", "settings", "run", "totals": [<row>...],
//        "addresses": [{"address", "operations": [<row>...]}...]},
// written by Qt's JSON classes (members in alphabetical order, indented);
// rates and times are numbers rounded to three decimals.
#pragma once

#include <string>
#include <string_view>

#include "run_report.h"

namespace tarkel::runner {

std::string CsvReport(const RunReport& report);
std::string JsonReport(const RunReport& report);

// A CSV field (RFC 4180): quoted when it holds a comma, a quote, a line
// break or a leading or trailing blank; quotes doubled.
std::string CsvField(std::string_view text);
// A field of outside text (a device's firmware version): as CsvField, with a
// leading '=', '+', '-' or '@' preceded by an apostrophe so that a
// spreadsheet shows it as text and never runs it as a formula.
std::string CsvText(std::string_view text);

}  // namespace tarkel::runner
