// Text building blocks of the report writers: CSV fields, JSON strings,
// objects and arrays, fixed-point numbers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarkel::runner {

// A number with `decimals` digits after the point, always with '.'.
std::string Fixed(double value, int decimals);

// A CSV field (RFC 4180): quoted when it holds a comma, a quote, a line
// break or a leading or trailing blank; quotes doubled.
std::string CsvField(std::string_view text);
// A field of outside text (a device's firmware version): as CsvField, with a
// leading '=', '+', '-' or '@' preceded by an apostrophe so that a
// spreadsheet shows it as text and never runs it as a formula.
std::string CsvText(std::string_view text);
// Fields joined by commas, ended by "\n". The fields are already CsvField'ed.
std::string CsvRow(const std::vector<std::string>& fields);

// A JSON string literal of UTF-8 text: quotes, backslashes and control
// characters escaped.
std::string JsonString(std::string_view text);

// Members of a JSON object: name and already rendered value.
using JsonMembers = std::vector<std::pair<std::string, std::string>>;
// indent < 0: on one line; otherwise one member a line, indented by
// indent + 2 spaces, the closing brace by indent.
std::string JsonObject(const JsonMembers& members, int indent = -1);
std::string JsonArray(const std::vector<std::string>& values, int indent = -1);

}  // namespace tarkel::runner
