/*
 * Turns a run's report into plain text: a line on how the run ended, a table, the outages and the
 * verdicts on the minimum rates. The table is built in two stages. Each report row first becomes a
 * row of finished strings, and only when all rows are there are the column widths measured and the
 * cells padded. Nothing is kept from one call to the next.
 */
#include "run_summary.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <utility>
#include <vector>

#include "bus_facts.h"

namespace tarkel::runner {
namespace {

struct Column {
    const char* heading;
    bool number;  // right-aligned
};

// The order here must match the order of the strings in RowCells, and the size given here also
// sets the length of Cells. A new column needs an entry in both places.
constexpr std::array<Column, 8> kColumns{{
    {"ADDRESS", false},
    {"OPERATION", false},
    {"ATTEMPTS", true},
    {"SUCCESSES", true},
    {"RATE %", true},
    {"MEDIAN MS", true},
    {"P95 MS", true},
    {"MAIN FAILURES", false},
}};

using Cells = std::array<std::string, kColumns.size()>;

Cells RowCells(const ReportRow& row) {
    const CallStatistics& stats = row.stats;
    return {row.address ? std::to_string(*row.address) : std::string("all"),
            cycle::OperationName(row.operation),
            std::to_string(stats.Attempts()),
            std::to_string(stats.Successes()),
            stats.Attempts() ? Fixed(RatePercent(stats.Successes(), stats.Attempts()), 3) : std::string("-"),
            row.times ? Fixed(row.times->medianMs, 3) : std::string("-"),
            row.times ? Fixed(row.times->p95Ms, 3) : std::string("-"),
            MainFailures(stats)};
}

std::string Table(const std::vector<Cells>& rows) {
    // Widths count bytes, so columns line up only while the cells hold single-byte characters.
    std::array<std::size_t, kColumns.size()> widths{};
    for (const Cells& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    std::string text;
    for (const Cells& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string pad(widths[c] - row[c].size(), ' ');
            // Numbers are padded on the left, text on the right. The last column gets no padding,
            // so lines carry no trailing blanks.
            line += kColumns[c].number ? pad + row[c] : row[c] + (c + 1 < row.size() ? pad : std::string());
            if (c + 1 < row.size()) line += "  ";
        }
        text += line + '\n';
    }
    return text;
}

}  // namespace

std::string MainFailures(const CallStatistics& stats) {
    std::vector<std::pair<std::string, std::uint64_t>> reasons;
    for (FailureReason reason : AllReasons()) {
        // Refusals are listed by status code, so this one reason can yield several entries that
        // compete separately for the few places shown.
        if (reason == FailureReason::DeviceRefused) {
            for (const auto& [status, count] : stats.RefusedByStatus())
                reasons.emplace_back("refused " + bus::RefusalName(status), count);
        } else if (const std::uint64_t count = stats.FailuresBy(reason)) {
            reasons.emplace_back(ReasonName(reason), count);
        }
    }
    if (reasons.empty()) return "-";
    // The sort must be stable: reasons with equal counts then stay in the order of AllReasons, and
    // refusals in ascending order of status, so equal runs give equal text.
    std::stable_sort(reasons.begin(), reasons.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    for (std::size_t i = 0; i < reasons.size() && i < kSummaryReasons; ++i)
        text += (i ? ", " : "") + reasons[i].first + " " + std::to_string(reasons[i].second);
    if (reasons.size() > kSummaryReasons) text += ", ...";
    return text;
}

std::string RunSummary(const RunReport& report) {
    const RunSettings& settings = report.settings;
    std::ostringstream out;
    out << "summary: " << settings.passes << (settings.passes == 1 ? " pass" : " passes") << ", stopped by "
        << StopCauseName(settings.stoppedBy) << '\n';
    // The headings are row 0, so they count towards the column widths like any other cell.
    std::vector<Cells> rows(1);
    for (std::size_t c = 0; c < kColumns.size(); ++c) rows[0][c] = kColumns[c].heading;
    for (const ReportRow& row : ReportRows(report)) rows.push_back(RowCells(row));
    out << Table(rows);

    const OutageLog& outages = settings.outages;
    if (outages.outages.empty()) {
        out << "outages: none\n";
    } else {
        out << "outages: " << outages.outages.size() << ", " << Fixed(outages.TotalSeconds(), 3)
            << " s in all, calls during them: " << outages.callsDuringOutage
            << (outages.portLost ? "; the port did not come back" : "") << '\n';
        for (std::size_t i = 0; i < outages.outages.size(); ++i) {
            const Outage& outage = outages.outages[i];
            out << "  outage " << i + 1 << ": " << outage.start << " to " << outage.end << ", "
                << Fixed(outage.seconds, 3) << " s\n";
        }
    }
    for (const OperationVerdict& verdict : report.verdicts) {
        // Operations without a minimum get no line here; their rate still stands in the table.
        if (!verdict.hasMinimum) continue;
        out << cycle::OperationName(verdict.operation) << ": " << Fixed(verdict.rate, 3) << " % (minimum "
            << Fixed(verdict.minimum, 3) << " %) " << (verdict.met ? "met" : "FELL SHORT") << '\n';
    }
    return out.str();
}

}  // namespace tarkel::runner
