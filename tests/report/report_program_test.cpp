// tarkel_report's command line and its refusals: a file that is not a JSON
// report of tarkel_cycle, or one of a newer version, is one line and exit
// code 2, and no page is written.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "report_documents.h"
#include "report_format.h"
#include "report_program.h"
#include "test_support.h"

namespace tarkel::report {
namespace {

// Checks the exit code, the error text and the page file that a run of the report program gives.
// RunReport takes an argument list through the parser and the program function inside this process
// and packs the result into an Outcome. With derives a changed report from a good one, Json turns
// it into text and Write puts it into a temporary folder, where RunReport finds it by its path.
// One test starts the built executable instead, and is compiled only where TARKEL_REPORT_EXE is
// defined. The command line test stops at the parser and needs no files.
struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

// A parse error comes back before RunReportProgram is called, so the options are used only when
// parsing went well. The error gets the same prefix and line end as the program's own refusals, so
// a test can check both kinds alike.
Outcome RunReport(const std::vector<std::string>& args) {
    const ParsedReportOptions parsed = ParseReportOptions(args);
    std::ostringstream out, err;
    if (!parsed.error.empty()) return {kExitUsage, "", "tarkel_report: " + parsed.error + "\n"};
    const int code = RunReportProgram(parsed.options, out, err);
    return {code, out.str(), err.str()};
}

// The stream is a temporary that closes at the end of its statement, so the text is written out
// before the path is returned. The path comes back as a string, ready to be an argument of
// RunReport.
std::string Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

std::string Json(QJsonObject document) { return QJsonDocument(document).toJson().toStdString(); }

// Takes the document by value, so the caller's good report stays as it was and can serve for the
// next case. An undefined value removes the member; another value replaces or adds it.
QJsonObject With(QJsonObject document, const char* member, const QJsonValue& value) {
    if (value.isUndefined()) {
        document.remove(QLatin1String(member));
    } else {
        document[QLatin1String(member)] = value;
    }
    return document;
}

struct BadCase {
    const char* name;
    std::string content;  // empty: no file at all
    std::string line;     // the one line after "tarkel_report: "
};

// The cases built with With differ from the good report in one member each, so a refusal can be
// traced to that member. The newer version is kReportVersion + 1, which stays just past the limit
// when the constant grows.
TEST(ReportProgram, RefusesWhatItCannotDrawInOneLine) {
    test::TempDir dir;
    const QJsonObject good = testing::RunDocument();
    const std::string path = (dir.Path() / "run.json").string(), html = (dir.Path() / "run.html").string();
    const std::vector<BadCase> cases{
        {"no such file", "", "cannot read '" + path + "': "},
        {"not JSON", "passes 20  scan 57/60", "'" + path + "' is not a JSON report of tarkel_cycle (not JSON)"},
        {"a JSON array", "[1, 2]", "'" + path + "' is not a JSON report of tarkel_cycle (not JSON)"},
        {"another tool's", Json(With(good, "tool", "tarkel_sim")),
         "'" + path + "' is not a JSON report of tarkel_cycle"},
        {"no tool", Json(With(good, "tool", QJsonValue::Undefined)),
         "'" + path + "' is not a JSON report of tarkel_cycle"},
        {"a newer version", Json(With(good, "version", callstats::kReportVersion + 1)),
         "'" + path + "' is a version " + std::to_string(callstats::kReportVersion + 1) +
             " report; this tarkel_report reads versions up to " + std::to_string(callstats::kReportVersion)},
        {"a version that is no number", Json(With(good, "version", "2")),
         "'" + path + "' is not a JSON report of tarkel_cycle (bad version)"},
        {"half a version", Json(With(good, "version", 1.5)),
         "'" + path + "' is not a JSON report of tarkel_cycle (bad version)"},
        {"no totals", Json(With(good, "totals", QJsonValue::Undefined)),
         "'" + path + "' is not a JSON report of tarkel_cycle (no \"totals\")"},
        {"settings that are no object", Json(With(good, "settings", 7)),
         "'" + path + "' is not a JSON report of tarkel_cycle (no \"settings\")"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one path, so the file of the case before has to go first. Otherwise a
        // case with empty content, which stands for a missing file, would find an old one.
        // Removing a file that is not there is no error.
        std::filesystem::remove(path);
        if (!c.content.empty()) Write(path, c.content);
        const Outcome outcome = RunReport({path, "-o", html});
        EXPECT_EQ(outcome.exitCode, kExitUsage);
        // Only the start is compared, because the reason that follows "cannot read" is not fixed
        // by this test. The newline count below still holds the rest to a single line.
        EXPECT_TRUE(outcome.err.starts_with("tarkel_report: " + c.line)) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_FALSE(std::filesystem::exists(html));
    }
}

TEST(ReportProgram, WritesThePageBesideTheReportUnlessToldWhere) {
    test::TempDir dir;
    const std::string json = Write(dir.Path() / "night run.json", Json(testing::RunDocument()));
    // Without -o the page lands in the report's folder and only the extension changes: night
    // run.json gives night run.html, with the space kept.
    Outcome outcome = RunReport({json});
    EXPECT_EQ(outcome.exitCode, kExitWritten) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "night run.html"));

    // The folder must exist before the run that writes into it: the later run into the folder
    // missing is refused.
    std::filesystem::create_directory(dir.Path() / "pages");
    const std::string page = (dir.Path() / "pages" / "a.html").string();
    outcome = RunReport({"--output", page, json});
    EXPECT_EQ(outcome.exitCode, kExitWritten) << outcome.err;
    EXPECT_TRUE(std::filesystem::exists(page));

    // A version 1 report (before the time series) is still ours.
    QJsonObject old = testing::RunDocument();
    // A report with no version member at all is accepted, while one whose version is text or a
    // fraction is refused in the test above.
    old.remove(QStringLiteral("version"));
    old.remove(QStringLiteral("time_series"));
    EXPECT_EQ(RunReport({Write(dir.Path() / "old.json", Json(old))}).exitCode, kExitWritten);

    outcome = RunReport({json, "-o", (dir.Path() / "missing" / "a.html").string()});
    EXPECT_EQ(outcome.exitCode, kExitUsage);
    EXPECT_TRUE(outcome.err.starts_with("tarkel_report: cannot write '")) << outcome.err;
    // Nothing but the pages asked for: no temporary file is left.
    std::vector<std::string> files;
    // The iterator does not enter subfolders, so pages is one entry and the a.html inside it is
    // not listed. The order of entries is unspecified, hence the sort before the comparison.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"night run.html", "night run.json", "old.html", "old.json", "pages"}));
}

#ifdef TARKEL_REPORT_EXE
// Under cron, a service or CI: no XDG_RUNTIME_DIR, no display, no HOME. The
// program says nothing but its own lines, and leaves no folder behind.
TEST(ReportProgram, ABareEnvironmentGetsNoWordFromQt) {
    // The report and the page go into dir, while temporary serves only as the program's TMPDIR.
    // Whatever is found in there was left by the program.
    test::TempDir dir, temporary;
    const std::string json = Write(dir.Path() / "run.json", Json(testing::RunDocument()));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    // New files cannot be created under /proc, so this path fails whatever rights the test runs
    // with.
    const std::string page = (dir.Path() / "run.html").string(), proc = "/proc/x.html";
    const Case cases[] = {
        {"a page", {json, "-o", page}, kExitWritten, ""},
        {"a page that cannot be written", {json, "-o", proc}, kExitUsage, "tarkel_report: cannot write '" + proc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess program;
        // A new QProcessEnvironment starts empty, not as a copy of this process's variables, so
        // only the two inserted below are set for the program.
        QProcessEnvironment bare;
        bare.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        bare.insert(QStringLiteral("TMPDIR"), QString::fromStdString(temporary.Path().string()));
        program.setProcessEnvironment(bare);
        QStringList arguments;
        for (const std::string& arg : c.args) arguments << QString::fromStdString(arg);
        program.start(QStringLiteral(TARKEL_REPORT_EXE), arguments);
        // This is also false when the program could not be started. The assert ends the test here,
        // because the exit code and output of an unfinished process would tell nothing.
        ASSERT_TRUE(program.waitForFinished(60000));
        // Reading empties the channel, so the text is kept for the checks and messages that
        // follow.
        const std::string err = program.readAllStandardError().toStdString();
        EXPECT_EQ(program.exitCode(), c.exitCode) << err;
        if (c.err.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(err.starts_with(c.err)) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
        EXPECT_EQ(program.readAllStandardOutput().toStdString(), "");
        // Checked after the program has ended and once per case, so the refused run has to clean
        // up just as the good one does.
        EXPECT_TRUE(std::filesystem::is_empty(temporary.Path())) << "the private runtime folder is gone";
    }
    EXPECT_TRUE(std::filesystem::exists(page));
}
#endif

struct LineCase {
    std::vector<std::string> args;
    std::string error;  // empty: good
    std::string output;
};

// After -- an argument is a report name even with a dash in front, so -run.json gives the page
// -run.html. A name without an extension gains one: report gives report.html.
TEST(ReportProgram, CommandLine) {
    const std::vector<LineCase> cases{
        {{"run.json"}, "", "run.html"},
        {{"dir/run.json", "-o", "x.html"}, "", "x.html"},
        {{"-o", "x.html", "run.json"}, "", "x.html"},
        {{"--output=x.html", "run.json"}, "", "x.html"},
        {{"report"}, "", "report.html"},
        {{"-o", "x.html", "--", "-run.json"}, "", "x.html"},
        {{"--", "-run.json"}, "", "-run.html"},
        {{}, "no report given: tarkel_report RUN.json [-o RUN.html]", ""},
        {{"a.json", "b.json"}, "unexpected argument 'b.json' (see tarkel_report --help)", ""},
        {{"a.json", "--colour"}, "unknown option 'colour' (see tarkel_report --help)", ""},
        {{"a.json", "-o"}, "missing value after '-o' (see tarkel_report --help)", ""},
    };
    for (const LineCase& c : cases) {
        const ParsedReportOptions parsed = ParseReportOptions(c.args);
        EXPECT_EQ(parsed.error, c.error) << ::testing::PrintToString(c.args);
        if (c.error.empty()) {
            EXPECT_EQ(parsed.options.output, c.output) << ::testing::PrintToString(c.args);
        }
    }
    const ParsedReportOptions help = ParseReportOptions(std::vector<std::string>{"--help"});
    EXPECT_TRUE(help.options.help);
    const std::string text = ReportHelpText();
    EXPECT_TRUE(text.starts_with("Usage: tarkel_report RUN.json [-o RUN.html]\n")) << text;
    // The lambda splits the help text and is called on the spot; the loop keeps the returned
    // vector alive. getline drops the newline, so the 80 bytes allowed do not include it.
    for (const std::string& line : [&] {
             std::vector<std::string> lines;
             std::istringstream in(text);
             for (std::string line; std::getline(in, line);) lines.push_back(line);
             return lines;
         }())
        EXPECT_LE(line.size(), 80u) << "the manual page is made from the help: " << line;
}

}  // namespace
}  // namespace tarkel::report
