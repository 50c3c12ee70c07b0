// Helpers of the runner tests: reading files, a small CSV reader, loading a
// JSON report, and temporary folders.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <string>
#include <vector>

namespace tarkel::runner::testing {

std::string ReadFile(const std::string& path);

// RFC 4180 rows: quoted fields, doubled quotes, line breaks inside quotes.
// An empty line gives a row with one empty field.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text);

// The report's JSON object; an empty object when the text is not JSON.
const QJsonObject ParseJsonReport(const std::string& text);

// The row of `operation` in a JSON report's totals, or in the operations of
// `address` (-1: totals). Empty when not there.
const QJsonObject JsonRow(const QJsonObject& report, int address, const char* operation);

// The value of a setting in the CSV report's first block ("" when missing),
// and a statistics row by address ("all" or a number) and operation, as
// name -> field using the header.
std::string CsvSetting(const std::vector<std::vector<std::string>>& rows, const std::string& name);
std::vector<std::pair<std::string, std::string>> CsvStatisticsRow(const std::vector<std::vector<std::string>>& rows,
                                                                  const std::string& address,
                                                                  const std::string& operation);
std::string CsvField(const std::vector<std::pair<std::string, std::string>>& row, const std::string& name);

}  // namespace tarkel::runner::testing
