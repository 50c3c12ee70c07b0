/*
 * Builds the small pieces of text that reports consist of: fixed decimals, CSV fields and rows,
 * JSON strings, objects and arrays. The escaping functions handle one value each, and the joining
 * ones put finished pieces together without looking into them. A value therefore has to be escaped
 * once, before it is joined.
 */
#include "report_text.h"

#include <cstdio>

namespace tarkel::runner {
namespace {

bool NeedsQuotes(std::string_view text) {
    if (text.find_first_of(",\"\r\n") != std::string_view::npos) return true;
    return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

// Values joined by ", " on one line, or one a line.
std::string JoinBlock(const std::vector<std::string>& values, char open, char close, int indent) {
    // The braces make a string of these two characters; parentheses would be read as a count and a
    // fill character.
    if (values.empty()) return std::string{open, close};
    std::string text(1, open);
    // The closing bracket stands at indent and the values two spaces further in; a negative indent
    // puts everything on one line. Values are inserted as they are, so a nested block must already
    // have been built with indent + 2.
    const std::string inner(static_cast<std::size_t>(indent < 0 ? 0 : indent + 2), ' ');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (indent < 0) {
            text += (i == 0 ? "" : ", ") + values[i];
        } else {
            text += (i == 0 ? "\n" : ",\n") + inner + values[i];
        }
    }
    if (indent >= 0) text += "\n" + std::string(static_cast<std::size_t>(indent), ' ');
    return text + close;
}

}  // namespace

std::string Fixed(double value, int decimals) {
    char text[64];
    // snprintf cuts a longer text at 63 characters instead of writing past the buffer.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string CsvField(std::string_view text) {
    if (!NeedsQuotes(text)) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The apostrophe goes in before the quoting, so it ends up inside the quotes: =A1,B1 becomes
// "'=A1,B1".
std::string CsvText(std::string_view text) {
    if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos)
        return CsvField("'" + std::string(text));
    return CsvField(text);
}

std::string CsvRow(const std::vector<std::string>& fields) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) row += (i == 0 ? "" : ",") + fields[i];
    return row + "\n";
}

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\n':
                json += "\\n";
                break;
            case '\r':
                json += "\\r";
                break;
            case '\t':
                json += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
                    json += escaped;
                } else {
                    json += c;
                }
        }
    }
    return json + "\"";
}

// Names are escaped here but values are not: each must already be JSON text, such as a number or
// the result of JsonString.
std::string JsonObject(const JsonMembers& members, int indent) {
    std::vector<std::string> rendered;
    for (const auto& [name, value] : members) rendered.push_back(JsonString(name) + ": " + value);
    return JoinBlock(rendered, '{', '}', indent);
}

std::string JsonArray(const std::vector<std::string>& values, int indent) {
    return JoinBlock(values, '[', ']', indent);
}

}  // namespace tarkel::runner
