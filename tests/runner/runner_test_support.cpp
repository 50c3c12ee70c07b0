/*
 * Turns the text of a run's CSV and JSON reports into pieces a test can compare. ReadFile supplies
 * the raw text; ParseCsv splits it into rows that CsvSetting and CsvStatisticsRow search, and
 * CsvField picks one value from the row found. On the JSON side, ParseJsonReport yields the object
 * that JsonRow looks into. A lookup that misses returns an empty result or a marker text and
 * leaves the judgement to the test.
 */
#include "runner_test_support.h"

#include <QJsonDocument>
#include <fstream>
#include <sstream>

namespace tarkel::runner::testing {

// Binary mode keeps line ends as written; a file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Must be tested before the closing quote: the pair adds one quote and skips the
            // second, so "a""b" reads as a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
        } else if (c == '\n') {
            row.push_back(field);
            rows.push_back(row);
            row.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    // Without a final line break the last row is still pending: a,b is pushed here, with b as its
    // last field.
    if (!field.empty() || !row.empty()) {
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

const QJsonObject ParseJsonReport(const std::string& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

const QJsonObject JsonRow(const QJsonObject& report, int address, const char* operation) {
    QJsonArray rows = report["totals"].toArray();
    if (address >= 0) {
        // Cleared first, so an address the report does not list finds nothing instead of falling
        // back to the totals.
        rows = {};
        for (const QJsonValue& entry : report["addresses"].toArray())
            if (entry["address"].toInt() == address) rows = entry["operations"].toArray();
    }
    for (const QJsonValue& row : rows)
        if (row["operation"].toString() == QLatin1String(operation)) return row.toObject();
    return {};
}

std::string CsvSetting(const std::vector<std::vector<std::string>>& rows, const std::string& name) {
    for (const auto& row : rows) {
        if (row.size() == 1 && row[0].empty()) break;  // end of the settings block
        if (row.size() == 2 && row[0] == name) return row[1];
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> CsvStatisticsRow(const std::vector<std::vector<std::string>>& rows,
                                                                  const std::string& address,
                                                                  const std::string& operation) {
    const std::vector<std::string>* header = nullptr;
    for (const auto& row : rows) {
        // A later header replaces an earlier one, so a row is named by the nearest header above
        // it.
        if (!row.empty() && row[0] == "address") header = &row;
        if (header == nullptr || row.size() != header->size() || row[0] != address || row[1] != operation) continue;
        std::vector<std::pair<std::string, std::string>> named;
        for (std::size_t i = 0; i < row.size(); ++i) named.emplace_back((*header)[i], row[i]);
        return named;
    }
    return {};
}

std::string CsvField(const std::vector<std::pair<std::string, std::string>>& row, const std::string& name) {
    for (const auto& [field, value] : row)
        if (field == name) return value;
    // The marker tells a missing column from an empty field and names it in the failed
    // expectation.
    return "<no field " + name + ">";
}

}  // namespace tarkel::runner::testing
