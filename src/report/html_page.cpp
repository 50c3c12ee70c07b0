/*
 * Builds a self-contained HTML page from the JSON report of a cycle test. HtmlPage joins the
 * sections in order: summary, totals, charts, outages, settings and run. The smaller helpers come
 * in two kinds: ValueText, NumberText, StoppedBy and PassCount return plain text that the caller
 * must escape, while Cell, Verdict and the table and section builders return finished markup that
 * must not be escaped again. Missing members mostly show as a dash instead of stopping the page.
 */
#include "html_page.h"

#include <QDateTime>
#include <QJsonArray>
#include <QStringList>
#include <array>
#include <cmath>

#include "chart_render.h"
#include "message.h"
#include "report_charts.h"
#include "report_format.h"

namespace tarkel::report {
namespace {

// Also replaces the double quote, so the result fits inside a quoted attribute such as a figure's
// id. Apply it once: a second pass would make the entities themselves visible.
QString Esc(const QString& text) { return text.toHtmlEscaped(); }

// A number as the JSON report means it: whole numbers without a point.
QString NumberText(double value) {
    // The 1e15 bound keeps the cast within qint64 and the digits exact. 3.0 becomes "3"; 2.5 fails
    // the trunc test and takes the general format below.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 12);
}

// Any JSON value as one line of text (not yet escaped). It recurses into
// arrays and objects no deeper than the document nests, which Qt's JSON parser
// limits (1024 levels), so a hostile report cannot exhaust the stack.
QString ValueText(const QJsonValue& value) {  // NOLINT(misc-no-recursion): bounded, see above
    // Undefined is what a lookup of an absent member yields, so callers can pass a lookup's result
    // straight in and get a dash. An empty array or object gives empty text instead.
    switch (value.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined: return QStringLiteral("–");
        case QJsonValue::Bool: return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
        case QJsonValue::Double: return NumberText(value.toDouble());
        case QJsonValue::String: return value.toString();
        case QJsonValue::Array: {
            QStringList items;
            for (const QJsonValue item : value.toArray()) items << ValueText(item);
            return items.join(QStringLiteral(" "));
        }
        case QJsonValue::Object: {
            QStringList items;
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it)
                items << it.key() + QStringLiteral(": ") + ValueText(it.value());
            return items.join(QStringLiteral(", "));
        }
    }
    // Reached only for a type value outside the cases above.
    return {};
}

// Escapes the value itself, so pass it raw. The tag goes in unescaped and must be a literal
// element name.
QString Cell(const QJsonValue& value, const char* tag = "td") {
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), Esc(ValueText(value)));
}

// name | value rows of an object, in the report's order of members.
QString KeyValueTable(const QJsonObject& object) {
    QString html = QStringLiteral("<table class=\"pairs\">\n");
    // Keys need escaping here, while Cell does the same for the values. A nested object lands in a
    // single cell as "key: value" pairs joined by commas.
    for (auto it = object.begin(); it != object.end(); ++it)
        html += QStringLiteral("<tr><th>%1</th>%2</tr>\n").arg(Esc(it.key()), Cell(it.value()));
    return html + QStringLiteral("</table>\n");
}

// Three fixed decimals, so 12.5 shows as "12.500". Indexing a value that is not an object gives
// Undefined, so a row without times gets dashes. The result is only digits or a dash, which is why
// TotalsTable inserts it without Esc.
QString Milliseconds(const QJsonValue& times, const char* which) {
    const QJsonValue value = times[QLatin1String(which)];
    return value.isDouble() ? QString::number(value.toDouble(), 'f', 3) : QStringLiteral("–");
}

// How a run ended, by its report's "stopped_by".
struct StopWording {
    const char* name;
    const char* text;
};
constexpr std::array<StopWording, 4> kStopWordings{{
    {"passes", "its pass count"},
    {"duration", "its duration"},
    {"signal", "a stop signal"},
    {"port_lost", "the lost port"},
}};

// A word missing from the table is shown as the report has it, and an absent member as a dash. The
// result may thus hold report text, and Summary escapes it.
QString StoppedBy(const QJsonValue& value) {
    const QString name = value.toString();
    for (const StopWording& wording : kStopWordings)
        if (name == QLatin1String(wording.name)) return QString::fromLatin1(wording.text);
    return ValueText(value);
}

QString Verdict(const QJsonValue& exitCode) {
    // A missing or non-integer exit code is looked up as -1.
    const int code = exitCode.toInt(-1);
    for (const callstats::ExitVerdict& verdict : callstats::kExitVerdicts) {
        if (verdict.code != code) continue;
        // Returns markup, with the class choosing the colour from kStyle. The caller must insert
        // it without Esc.
        return QStringLiteral("<span class=\"%1\">%2</span>")
            .arg(verdict.good ? QStringLiteral("met") : QStringLiteral("short"), QString::fromLatin1(verdict.text));
    }
    return QStringLiteral("<span class=\"short\">an exit code this page does not know</span>");
}

QString PassCount(const QJsonValue& passes) {
    // Without a number the plural is used, giving "– passes"; the number 1 gives "1 pass".
    if (!passes.isDouble()) return ValueText(passes) + QStringLiteral(" passes");
    const QString count = ValueText(passes);
    return count + (passes.toDouble() == 1.0 ? QStringLiteral(" pass") : QStringLiteral(" passes"));
}

// A checkpoint (a report written while the run went on) says how far the run
// had come. Whether it still goes on is judged by its age: the runner writes
// the next one within its interval, so one older than two intervals (and a
// minute for a slow disk) belongs to a run that was interrupted.
QString CheckpointSummary(const QJsonObject& run, const QString& port, const QString& sourceName) {
    const QString taken = run.value(QLatin1String("checkpoint")).toString();
    // The default applies when the report names no interval.
    const double interval = run.value(QLatin1String("checkpoint_interval_s")).toDouble(60.0);
    const QDateTime at = QDateTime::fromString(taken, Qt::ISODateWithMs);
    // With an interval of 60 s the limit is 2 * 60 + 60 = 180 s after the checkpoint. A missing or
    // unreadable time counts as interrupted, since its age cannot be told. The clock is read once
    // while the page is built, so a saved page keeps the state it had then.
    const bool stale =
        !at.isValid() || at.addMSecs(static_cast<qint64>((2 * interval + 60) * 1000.0)) < QDateTime::currentDateTime();
    const QString state = stale ? QStringLiteral(
                                      "<span class=\"short\">interrupted</span>: no later checkpoint came, so the "
                                      "run stopped without its final report; what ran after this checkpoint is lost")
                                : QStringLiteral("<span class=\"met\">in progress</span>: the run goes on");
    // `state` already holds markup and is the one argument passed without Esc.
    return QStringLiteral(
               "<h1>Cycle test on %1</h1>\n"
               "<p class=\"summary\">Checkpoint of %2 to %3: %4 so far; %5. No verdict before the run ends.</p>\n"
               "<p class=\"source\">Drawn from <code>%6</code>.</p>\n")
        .arg(Esc(port), Esc(ValueText(run.value(QLatin1String("start")))), Esc(taken),
             Esc(PassCount(run.value(QLatin1String("passes")))), state, Esc(sourceName));
}

QString Summary(const QJsonObject& document, const QString& sourceName) {
    const QJsonObject settings = document.value(QLatin1String("settings")).toObject();
    const QJsonObject run = document.value(QLatin1String("run")).toObject();
    // Only an explicit false selects the checkpoint wording. A report without "final" gives
    // Undefined, which differs from false, and is described as a finished run. The port is handed
    // over raw because CheckpointSummary escapes it.
    if (run.value(QLatin1String("final")) == QJsonValue(false))
        return CheckpointSummary(run, ValueText(settings.value(QLatin1String("port"))), sourceName);
    const QJsonValue exitCode = run.value(QLatin1String("exit_code"));
    // All values go into one arg() call, which replaces the markers in a single pass. With chained
    // calls, a port or file name containing "%3" would be taken for a marker and shift the later
    // values.
    return QStringLiteral(
               "<h1>Cycle test on %1</h1>\n"
               "<p class=\"summary\">%2 to %3: %4, stopped by %5; exit code %6, %7.</p>\n"
               "<p class=\"source\">Drawn from <code>%8</code>.</p>\n")
        .arg(Esc(ValueText(settings.value(QLatin1String("port")))), Esc(ValueText(run.value(QLatin1String("start")))),
             Esc(ValueText(run.value(QLatin1String("end")))), Esc(PassCount(run.value(QLatin1String("passes")))),
             Esc(StoppedBy(run.value(QLatin1String("stopped_by")))), Esc(ValueText(exitCode)), Verdict(exitCode),
             Esc(sourceName));
}

// Header and rows are written separately, so their 18 columns must stay in the same order: a cell
// added to or moved in one needs the same change in the other.
QString TotalsTable(const QJsonObject& document) {
    QString html = QStringLiteral(
        "<h2 id=\"totals\">Totals</h2>\n<table class=\"totals\">\n<tr><th>operation</th><th>attempts</th>"
        "<th>successes</th><th>failures</th><th>rate</th><th>minimum</th><th>met</th><th>no answer</th>"
        "<th>device refused</th><th>bad frame</th><th>port gone</th><th>other</th><th>refused by status</th>"
        "<th>median ms</th><th>p95 ms</th><th>max ms</th><th>longest failure run</th><th>last failure</th></tr>\n");
    for (const QJsonValue row : document.value(QLatin1String("totals")).toArray()) {
        const QJsonValue reasons = row[QLatin1String("failures_by_reason")];
        const QJsonValue times = row[QLatin1String("times_ms")];
        const QJsonValue met = row[QLatin1String("met")];
        const QJsonValue last = row[QLatin1String("last_failure")];
        // Plain text assembled from report values; it is escaped once, where the last cell is
        // written.
        const QString lastText =
            last.isObject()
                ? QStringLiteral("%1 at address %2, pass %3, %4")
                      .arg(ValueText(last[QLatin1String("result")]), ValueText(last[QLatin1String("address")]),
                           ValueText(last[QLatin1String("pass")]), ValueText(last[QLatin1String("at")]))
                : QStringLiteral("–");
        // The rate is printed as it stands, without scaling: 99.5 becomes "99.500 %".
        const QJsonValue rate = row[QLatin1String("rate")];
        html += QStringLiteral("<tr>") + Cell(row[QLatin1String("operation")], "th") +
                Cell(row[QLatin1String("attempts")]) + Cell(row[QLatin1String("successes")]) +
                Cell(row[QLatin1String("failures")]) +
                QStringLiteral("<td>%1</td>")
                    .arg(rate.isDouble() ? QString::number(rate.toDouble(), 'f', 3) + QStringLiteral(" %")
                                         : QStringLiteral("–")) +
                Cell(row[QLatin1String("min_rate")]) +
                QStringLiteral("<td class=\"%1\">%2</td>")
                    .arg(met.toBool(true) ? QStringLiteral("met") : QStringLiteral("short"), Esc(ValueText(met)));
        // This order matches the five reason headings. A reason absent from the object gives a
        // dash, not 0.
        for (const char* reason : {"no_answer", "device_refused", "bad_frame", "port_gone", "other"})
            html += Cell(reasons[QLatin1String(reason)]);
        html += Cell(row[QLatin1String("refused_by_status")]) +
                QStringLiteral("<td>%1</td><td>%2</td><td>%3</td>")
                    .arg(Milliseconds(times, "median"), Milliseconds(times, "p95"), Milliseconds(times, "max")) +
                Cell(row[QLatin1String("longest_failure_run")]) +
                QStringLiteral("<td class=\"wrap\">%1</td>").arg(Esc(lastText)) + QStringLiteral("</tr>\n");
    }
    return html + QStringLiteral("</table>\n");
}

// Passes the report's charts to the caller's set first, then draws the panels that set lists. The
// SVG is inserted as markup, without Esc. Each panel's id names the figure and is also given to
// the renderer.
QString ChartsSection(const QJsonObject& document, charts::ChartSet& set) {
    set.Show(ChartsFromReport(document));
    QString html = QStringLiteral("<h2 id=\"charts\">Charts</h2>\n<div class=\"charts\">\n");
    for (const charts::NamedPanel& named : set.Panels()) {
        html += QStringLiteral("<figure class=\"chart\" id=\"chart-%1\">\n").arg(Esc(named.id)) +
                QString::fromUtf8(charts::RenderSvg(*named.panel, named.size, named.id)) +
                QStringLiteral("</figure>\n");
    }
    return html + QStringLiteral("</div>\n");
}

// The times the port went away during the run (the runner's "run" member:
// "outages" as start, end and seconds, with the calls made meanwhile).
QString OutagesSection(const QJsonObject& run) {
    QString html = QStringLiteral("<h2 id=\"outages\">Outages</h2>\n");
    const QJsonArray list = run.value(QLatin1String("outages")).toArray();
    // An empty list still gets its heading and a sentence, which tells a run without outages from
    // a report that does not record them; HtmlPage leaves the section out for the latter.
    if (list.isEmpty()) return html + QStringLiteral("<p>No outages.</p>\n");
    // The count is filled in first, and being only digits it cannot introduce a marker; the two
    // texts then replace %2 and %3 together.
    html += QStringLiteral("<p>%1 outages, %2 s in all; %3 calls while the port was away.</p>\n")
                .arg(list.size())
                .arg(Esc(ValueText(run.value(QLatin1String("outage_seconds")))),
                     Esc(ValueText(run.value(QLatin1String("calls_during_outage")))));
    html += QStringLiteral("<table class=\"outages\">\n<tr><th>start</th><th>end</th><th>seconds</th></tr>\n");
    for (const QJsonValue entry : list) {
        html += QStringLiteral("<tr>");
        // The names double as member keys and must keep the heading order. An entry lacking one of
        // them gets a dash there.
        for (const char* column : {"start", "end", "seconds"}) html += Cell(entry[QLatin1String(column)]);
        html += QStringLiteral("</tr>\n");
    }
    return html + QStringLiteral("</table>\n");
}

// Goes into the page unescaped and is read as Latin-1, so keep it to ASCII. The class names here
// are the ones the builders above write, so rename them in both places.
constexpr const char* kStyle = R"(
body { font-family: "Noto Sans", "Noto Sans CJK SC", sans-serif; margin: 24px; color: #212121; }
h1 { font-size: 22px; margin: 0 0 6px; }
h2 { font-size: 17px; margin: 26px 0 8px; border-bottom: 1px solid #ddd; }
p.summary { margin: 4px 0; } p.source { color: #616161; margin: 4px 0; }
table { border-collapse: collapse; font-size: 13px; }
th, td { border: 1px solid #ddd; padding: 3px 7px; text-align: right; white-space: nowrap; }
th { background: #f5f5f5; white-space: normal; } td.wrap { white-space: normal; text-align: left; } table.pairs th, table.pairs td { text-align: left; }
.met { color: #2e7d32; } .short { color: #c62828; font-weight: bold; }
div.charts { display: flex; flex-wrap: wrap; gap: 12px; }
figure.chart { margin: 0; border: 1px solid #e0e0e0; }
figure.chart svg { display: block; max-width: 100%; height: auto; }
)";

}  // namespace

// Returns the whole page as UTF-8 bytes. `charts` is the caller's set and is changed by the call,
// because ChartsSection shows this report's charts in it.
QByteArray HtmlPage(const QJsonObject& document, const QString& sourceName, charts::ChartSet& charts) {
    // The charts speak the language the flag picks; the page is in English.
    struct English {
        // The destructor puts the old value back on every way out, including an exception. The
        // object must be made before ChartsSection runs and live until it is done. The flag is
        // shared beyond this function, so other readers also see 1 meanwhile.
        int before = g_english.exchange(1);
        ~English() { g_english.store(before); }
    } english;
    const QJsonObject settings = document.value(QLatin1String("settings")).toObject();
    const QJsonObject run = document.value(QLatin1String("run")).toObject();
    QString html = QStringLiteral(
                       "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>Cycle test on %1, %2</title>\n<style>%3</style>\n</head>\n<body>\n")
                       .arg(Esc(ValueText(settings.value(QLatin1String("port")))),
                            Esc(ValueText(run.value(QLatin1String("start")))), QLatin1String(kStyle));
    html += Summary(document, sourceName);
    html += TotalsTable(document);
    html += ChartsSection(document, charts);
    // Reports from before the runner reconnected have no outages at all.
    if (run.contains(QLatin1String("outages"))) html += OutagesSection(run);
    html += QStringLiteral("<h2 id=\"settings\">Settings</h2>\n") + KeyValueTable(settings);
    // A copy, because `run` is const and only this table should lose the outages, which would
    // otherwise be squeezed into a single cell.
    QJsonObject runRows = run;
    runRows.remove(QLatin1String("outages"));  // the section above
    html += QStringLiteral("<h2 id=\"run\">Run</h2>\n") + KeyValueTable(runRows);
    html += QStringLiteral("</body>\n</html>\n");
    // Must agree with the charset declared in the head, since the dashes and report texts may lie
    // outside ASCII.
    return html.toUtf8();
}

}  // namespace tarkel::report
