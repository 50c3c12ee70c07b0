#include "report_html.h"

#include <QProcess>
#include <QStandardPaths>
#include <filesystem>

#if defined(_WIN32)
#  include "windows_api.h"
#else
#  include <unistd.h>
#endif

namespace tarkel::runner {
namespace {

namespace fs = std::filesystem;

// A page of a long run takes a few seconds; a program that hangs must not
// keep the run's end waiting for ever.
constexpr int kReportTimeoutMs = 120000;

// The program `name` in the folder of this program (where the installer and
// the packages put both), or "".
std::string Beside(const std::string& name) {
    std::error_code error;
#if defined(_WIN32)
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    const fs::path candidate = fs::path(path).parent_path() / (name + ".exe");
    if (fs::is_regular_file(candidate, error)) return candidate.string();
#else
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const fs::path candidate = self.parent_path() / name;
    if (::access(candidate.string().c_str(), X_OK) == 0 && !fs::is_directory(candidate, error))
        return candidate.string();
#endif
    return {};
}

// What the program said about why it failed: its own line ("tarkel_report:
// ..."), not a warning some library printed before it; else its first line.
std::string WhyItFailed(const QByteArray& text) {
    const QList<QByteArray> lines = text.trimmed().split('\n');
    const QByteArray own = QByteArray(kReportProgram) + ':';
    for (const QByteArray& line : lines)
        if (line.trimmed().startsWith(own)) return line.trimmed().toStdString();
    return lines.value(0).trimmed().toStdString();
}

}  // namespace

std::string FindReportProgram() {
    if (std::string path = Beside(kReportProgram); !path.empty()) return path;
    return QStandardPaths::findExecutable(QString::fromLatin1(kReportProgram)).toStdString();
}

std::string MakeHtmlReport(const std::string& jsonPath, const std::string& htmlPath) {
    const std::string program = FindReportProgram();
    if (program.empty()) return std::string(kReportProgram) + " not found beside tarkel_cycle or on PATH";
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // "--": a report's file name that starts with '-' is still a file name.
    process.start(QString::fromStdString(program), {QStringLiteral("-o"), QString::fromStdString(htmlPath),
                                                    QStringLiteral("--"), QString::fromStdString(jsonPath)});
    if (!process.waitForStarted()) return "cannot start " + program;
    if (!process.waitForFinished(kReportTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::string(kReportProgram) + " did not finish within " + std::to_string(kReportTimeoutMs / 1000) + " s";
    }
    if (process.exitStatus() != QProcess::NormalExit) return std::string(kReportProgram) + " crashed";
    if (process.exitCode() != 0) {
        const std::string said = WhyItFailed(process.readAllStandardError());
        return said.empty()
                   ? std::string(kReportProgram) + " failed with exit code " + std::to_string(process.exitCode())
                   : said;
    }
    return {};
}

}  // namespace tarkel::runner
