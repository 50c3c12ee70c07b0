// The page tarkel_report makes: one figure with one SVG per chart, every
// outside text escaped, nothing fetched from elsewhere, the outages when the
// report has them, empty charts that say why.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <regex>

#include "chart_set.h"
#include "html_page.h"
#include "report_charts.h"
#include "report_documents.h"

namespace tarkel::report {
namespace {

using testing::EmptyRunDocument;
using testing::RunDocument;

std::string Page(const QJsonObject& document, const QString& source = QStringLiteral("run.json")) {
    charts::ChartSet charts;
    return HtmlPage(document, source, charts).toStdString();
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The figure of one chart, from its opening tag to its end.
std::string Figure(const std::string& page, const std::string& id) {
    const std::size_t start = page.find("<figure class=\"chart\" id=\"chart-" + id + "\">");
    if (start == std::string::npos) return {};
    return page.substr(start, page.find("</figure>", start) - start);
}

TEST(ReportPage, HasOneSvgPerChart) {
    const std::string page = Page(RunDocument());
    ASSERT_TRUE(page.starts_with("<!DOCTYPE html>")) << page.substr(0, 100);
    const char* charts[] = {"rate", "grid", "times-query", "times-scan", "times-eject"};
    EXPECT_EQ(Occurrences(page, "<figure class=\"chart\""), std::size(charts));
    EXPECT_EQ(Occurrences(page, "<svg"), std::size(charts));
    for (const char* id : charts) {
        const std::string figure = Figure(page, id);
        SCOPED_TRACE(id);
        EXPECT_EQ(Occurrences(figure, "<svg"), 1u);
        EXPECT_EQ(Occurrences(figure, "</svg>"), 1u);
        EXPECT_EQ(figure.find("<?xml"), std::string::npos) << "no XML prolog inside a page";
    }
    EXPECT_NE(Figure(page, "rate").find("Success rate by pass"), std::string::npos);
    // Rates and pass numbers are whole on their axes.
    EXPECT_NE(Figure(page, "rate").find("100</text>"), std::string::npos);
    EXPECT_EQ(Figure(page, "rate").find(".0</text>"), std::string::npos);
    EXPECT_NE(Figure(page, "times-eject").find("Response times: eject"), std::string::npos);
    EXPECT_NE(Figure(page, "times-eject").find(">4 calls</text>"), std::string::npos);
    // The grid's counts for the pointer: <title> over each cell.
    EXPECT_NE(Figure(page, "grid")
                  .find("<title>address 1, eject: 2 of 2 calls failed (100.0 %)\nno_answer 1, "
                        "device_refused 1</title>"),
              std::string::npos);
    EXPECT_NE(Figure(page, "grid").find("<title>address 4, scan: 0 of 2 calls failed (0.0 %)</title>"),
              std::string::npos);
    // Every picture's element names are its own.
    const QRegularExpression ids(QStringLiteral(R"re(\bid="([^"]+)")re"));
    QStringList seen;
    for (auto match = ids.globalMatch(QString::fromStdString(page)); match.hasNext();) seen << match.next().captured(1);
    EXPECT_EQ(seen.size(), QSet<QString>(seen.begin(), seen.end()).size()) << seen.join(' ').toStdString();
}

// What stands before a number of a vertical axis: no-break spaces that keep
// its label column wide enough for the axis title.
constexpr const char* kLabelPadding = "(?:\xC2\xA0)*";

// The numbers a figure shows as SVG text, in the order drawn: each axis's
// labels one after the other.
std::vector<std::string> NumberLabels(const std::string& figure) {
    static const std::regex label(std::string(">") + kLabelPadding + R"((-?[0-9]+(\.[0-9]+)?)</text>)");
    std::vector<std::string> numbers;
    for (auto it = std::sregex_iterator(figure.begin(), figure.end(), label); it != std::sregex_iterator(); ++it)
        numbers.push_back((*it)[1].str());
    return numbers;
}

// Axis labels never repeat, however short the run: a pass axis over one pass
// and a count axis of a few calls step by whole numbers, and a time axis over
// a narrow spread shows the decimals that tell its ticks apart.
TEST(ReportPage, AxisLabelsAreDistinctAtEveryRunLength) {
    for (const int passes : {1, 2, 3, 400}) {
        SCOPED_TRACE(std::to_string(passes) + " passes");
        const std::string page = Page(testing::LongRunDocument(passes, 1500));
        for (const char* id : {"rate", "times-query"}) {
            const std::vector<std::string> labels = NumberLabels(Figure(page, id));
            std::string shown;
            for (const std::string& label : labels) shown += label + ' ';
            EXPECT_GE(labels.size(), 4u) << id << ": " << shown;
            for (std::size_t i = 1; i < labels.size(); ++i) EXPECT_NE(labels[i], labels[i - 1]) << id << ": " << shown;
            if (std::string(id) == "rate") {
                EXPECT_EQ(shown.find('.'), std::string::npos) << "passes are whole: " << shown;
            }
        }
    }
}

// Axis titles stand in full whatever the labels beside them: a count axis
// of single digits, an empty chart. (A label column narrower than an
// ellipsis is where a chart would cut the title to one.)
TEST(ReportPage, AxisTitlesAreNeverCut) {
    struct Case {
        const char* what;
        QJsonObject document;
        std::vector<const char*> ids;
    };
    const Case cases[] = {
        {"a few calls", RunDocument(), {"rate", "times-query", "times-scan", "times-eject"}},
        {"one pass", testing::LongRunDocument(1, 1500), {"rate", "times-query"}},
        {"no call", EmptyRunDocument(), {"rate", "times-query"}},
    };
    const std::pair<const char*, std::vector<const char*>> titles[] = {
        {"rate", {">pass</text>", ">success rate (%)</text>"}},
        {"times", {">calls</text>", ">response time (ms)</text>"}},
    };
    for (const Case& c : cases) {
        const std::string page = Page(c.document);
        for (const char* id : c.ids) {
            const std::string figure = Figure(page, id);
            ASSERT_FALSE(figure.empty()) << c.what << ": " << id;
            for (const auto& [prefix, texts] : titles) {
                if (!std::string(id).starts_with(prefix)) continue;
                for (const char* text : texts)
                    EXPECT_NE(figure.find(text), std::string::npos) << c.what << ": " << id << " " << text;
            }
        }
    }
}

TEST(ReportPage, TotalsAndSettingsAreThere) {
    const std::string page = Page(RunDocument());
    EXPECT_NE(page.find("<h1>Cycle test on COM9</h1>"), std::string::npos);
    EXPECT_NE(page.find("2 passes, stopped by its pass count; exit code 0, <span class=\"met\">every minimum rate "
                        "met</span>."),
              std::string::npos);
    EXPECT_NE(page.find("<tr><th>eject</th><td>4</td><td>2</td><td>2</td><td>50.000 %</td>"), std::string::npos);
    EXPECT_NE(page.find("<tr><th>port</th><td>COM9</td></tr>"), std::string::npos);
    EXPECT_NE(page.find("<tr><th>operations</th><td>scan eject</td></tr>"), std::string::npos);
    EXPECT_NE(page.find("<h2 id=\"outages\">Outages</h2>\n<p>No outages.</p>"), std::string::npos);
}

// The headline says how the run ended from its own figures: the pass count
// in the singular where it is one, what stopped it, and what its exit code
// means (a lost port is not a minimum rate).
TEST(ReportPage, TheHeadlineNamesTheCause) {
    struct Case {
        int passes;
        const char* stoppedBy;
        int exitCode;
        const char* expected;
    };
    const Case cases[] = {
        {1, "port_lost", 3,
         "1 pass, stopped by the lost port; exit code 3, <span class=\"short\">the port was lost and not back in "
         "time</span>."},
        {0, "signal", 0, "0 passes, stopped by a stop signal; exit code 0, <span class=\"met\">every minimum rate met"},
        {12, "duration", 1,
         "12 passes, stopped by its duration; exit code 1, <span class=\"short\">a minimum rate fell"},
        {2, "a_cause_of_later", 9,
         "2 passes, stopped by a_cause_of_later; exit code 9, <span class=\"short\">an exit "
         "code this page does not know"},
    };
    for (const Case& c : cases) {
        QJsonObject document = RunDocument();
        QJsonObject run = document["run"].toObject();
        run["passes"] = c.passes;
        run["stopped_by"] = QString::fromLatin1(c.stoppedBy);
        run["exit_code"] = c.exitCode;
        document["run"] = run;
        const std::string page = Page(document);
        EXPECT_NE(page.find(c.expected), std::string::npos) << c.expected;
    }
}

// A checkpoint's page gives no verdict: a fresh one is a run in progress, one
// that no later checkpoint followed within two intervals an interrupted run.
TEST(ReportPage, ACheckpointSaysWhetherTheRunGoesOnOrWasInterrupted) {
    struct Case {
        qint64 ageSeconds;
        const char* expected;
    };
    const Case cases[] = {
        {5, "<span class=\"met\">in progress</span>"},
        {170, "<span class=\"met\">in progress</span>"},
        {200, "<span class=\"short\">interrupted</span>"},
        {86400 * 30, "<span class=\"short\">interrupted</span>"},
    };
    for (const Case& c : cases) {
        const QDateTime taken = QDateTime::currentDateTime().addSecs(-c.ageSeconds);
        const std::string takenText =
            taken.toOffsetFromUtc(taken.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
        const std::string page = Page(testing::CheckpointDocument(takenText));
        SCOPED_TRACE(c.ageSeconds);
        EXPECT_NE(page.find(c.expected), std::string::npos);
        EXPECT_NE(page.find("Checkpoint of 2025-03-14T14:03:00.000+08:00 to " + takenText + ": 0 passes so far"),
                  std::string::npos);
        EXPECT_EQ(page.find("exit code"), std::string::npos) << "no verdict before the run ends";
        EXPECT_NE(page.find("<svg"), std::string::npos) << "the charts of the run so far";
    }
}

TEST(ReportPage, OutsideTextsAreEscaped) {
    const std::string hostile = "<script>alert(1)</script> & \"q\" <b>";
    QJsonObject document = RunDocument(hostile, "V2 <i>");
    // A report is outside input as a whole: even names where ours are fixed.
    QJsonArray totals = document["totals"].toArray();
    QJsonObject row = totals[0].toObject();
    row["operation"] = QStringLiteral("<img src=x onerror=alert(2)>");
    totals[0] = row;
    document["totals"] = totals;
    const std::string page = Page(document, QStringLiteral("run <&> \"x\".json"));

    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;q&quot; &lt;b&gt;"), std::string::npos);
    EXPECT_NE(page.find("V2 &lt;i&gt;"), std::string::npos);
    EXPECT_NE(page.find("run &lt;&amp;&gt; &quot;x&quot;.json"), std::string::npos);
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(2)&gt;"), std::string::npos);
    for (const char* tag : {"<script", "<img", "<b>", "<i>"}) {
        const std::size_t at = page.find(tag);
        EXPECT_EQ(at, std::string::npos) << page.substr(at < 120 ? 0 : at - 120, 200);
    }
    EXPECT_NE(page.find("id=\"chart-times-_img_src_x_onerror_alert_2__\""), std::string::npos)
        << "an identifier of letters, digits and '_'";
}

TEST(ReportPage, NeedsNothingFromElsewhere) {
    const std::string page = Page(RunDocument());
    for (const char* outside :
         {"<link", "<script", "<img", "<iframe", "<object", "<embed", "@import", "src=", "url(http", "url(//"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    // References stay inside the page; web addresses only name the SVG namespaces.
    const QRegularExpression href(QStringLiteral(R"re(href="([^"]*)")re"));
    for (auto match = href.globalMatch(QString::fromStdString(page)); match.hasNext();) {
        const QString target = match.next().captured(1);
        EXPECT_TRUE(target.startsWith('#') || target.startsWith(QLatin1String("data:"))) << target.toStdString();
    }
    std::string rest = page;
    for (const char* ns : {"http://www.w3.org/2000/svg", "http://www.w3.org/1999/xlink"})
        for (std::size_t at; (at = rest.find(ns)) != std::string::npos;) rest.erase(at, std::string(ns).size());
    EXPECT_EQ(rest.find("http"), std::string::npos) << rest.substr(rest.find("http"), 80);
}

TEST(ReportPage, OutagesAreShownWhenTheRunHadThem) {
    QJsonObject document = RunDocument();
    QJsonObject run = document["run"].toObject();
    run["outages"] = QJsonArray{
        QJsonObject{{"start", "2025-03-14T14:03:20.000+08:00"}, {"end", "<gone>"}, {"seconds", 12.5}},
        QJsonObject{
            {"start", "2025-03-14T14:04:01.000+08:00"}, {"end", "2025-03-14T14:04:04.000+08:00"}, {"seconds", 3}},
    };
    run["outage_seconds"] = 15.5;
    run["calls_during_outage"] = 7;
    document["run"] = run;
    std::string page = Page(document);
    EXPECT_NE(page.find("<h2 id=\"outages\">Outages</h2>\n<p>2 outages, 15.5 s in all; 7 calls while the port was "
                        "away.</p>"),
              std::string::npos);
    EXPECT_NE(page.find("<tr><td>2025-03-14T14:03:20.000+08:00</td><td>&lt;gone&gt;</td><td>12.5</td></tr>"),
              std::string::npos);
    EXPECT_EQ(page.find("<tr><th>outages</th>"), std::string::npos) << "not again in the run's table";

    // A report from before the runner reconnected has no such section.
    run.remove("outages");
    document["run"] = run;
    page = Page(document);
    EXPECT_EQ(page.find("id=\"outages\""), std::string::npos);
}

TEST(ReportPage, AnEmptyRunDrawsEmptyChartsThatSaySo) {
    const std::string page = Page(EmptyRunDocument());
    for (const char* id : {"rate", "grid", "times-query", "times-scan", "times-eject"}) {
        const std::string figure = Figure(page, id);
        EXPECT_EQ(Occurrences(figure, "<svg"), 1u) << id;
        EXPECT_NE(figure.find("No calls in this run"), std::string::npos) << id;
    }
    // Empty axes carry no numbers (whole-number labels over 0..1 read "0 0 0 1 1 1").
    const std::regex number(std::string(">") + kLabelPadding + R"([0-9][0-9.]*</text>)");
    for (const char* id : {"rate", "times-query", "times-scan", "times-eject"})
        EXPECT_FALSE(std::regex_search(Figure(page, id), number)) << id << ": " << Figure(page, id);
    EXPECT_NE(page.find("<tr><th>query</th><td>0</td><td>0</td><td>0</td><td>–</td>"), std::string::npos);
}

// 400 passes in 6 minutes: 200 points of two passes each, not 6 minutes.
TEST(ReportPage, ALongRunOfShortPassesIsDrawnByPass) {
    const QJsonObject document = testing::LongRunDocument(400, 900);
    EXPECT_EQ(document["time_series"]["pass_group"].toInt(), 2);
    const charts::ChartData data = ChartsFromReport(document);
    EXPECT_EQ(data.rates.unit, callstats::RateUnit::Pass);
    ASSERT_FALSE(data.rates.lines.isEmpty());
    const charts::RateLine& query = data.rates.lines.front();
    EXPECT_EQ(query.operation, QStringLiteral("query"));
    ASSERT_EQ(query.points.size(), 200);
    EXPECT_EQ(query.points.front(), QPointF(2, 100)) << "passes 1 and 2";
    EXPECT_EQ(query.points[1], QPointF(4, 50)) << "passes 3 and 4, the fourth lost";
    EXPECT_EQ(query.points.back().x(), 400);
    EXPECT_NE(Figure(Page(document), "rate").find("Success rate by pass"), std::string::npos);
}

TEST(ReportPage, AReportFromBeforeTheTimeSeriesStillGetsItsPage) {
    QJsonObject document = RunDocument();
    document.remove(QStringLiteral("version"));
    document.remove(QStringLiteral("time_series"));
    QJsonArray totals = document["totals"].toArray();
    for (qsizetype i = 0; i < totals.size(); ++i) {
        QJsonObject row = totals[i].toObject();
        row.remove(QStringLiteral("times_histogram"));
        totals[i] = row;
    }
    document["totals"] = totals;
    const std::string page = Page(document);
    EXPECT_NE(Figure(page, "rate").find("Not in reports made before version 2"), std::string::npos);
    EXPECT_NE(Figure(page, "times-scan").find("Not in reports made before version 2"), std::string::npos);
    EXPECT_NE(Figure(page, "grid").find("2 of 2 calls failed"), std::string::npos) << "the grid needs no time series";
}

}  // namespace
}  // namespace tarkel::report
