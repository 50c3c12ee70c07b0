// tarkel_report: a tarkel_cycle run as a page with its charts. The charts are
// drawn by Qt on its offscreen platform, so the program needs no display.
#include <QApplication>
#include <QTemporaryDir>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "report_program.h"

namespace {

// Under cron, services and CI nothing sets XDG_RUNTIME_DIR, and Qt says so
// on every start. The program keeps no runtime files, so a private folder
// (mode 0700, removed at the end) for the run's length is all Qt needs.
void UsePrivateRuntimeDir(std::optional<QTemporaryDir>& folder) {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    folder.emplace();
    if (folder->isValid()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder->path()));
}

// Qt's notes and warnings (fonts of the offscreen platform, the platform
// itself) are not this program's to say: its output is its own lines only.
// What Qt holds for an error still reaches standard error, as this
// program's one line.
void OwnLinesOnly(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << "tarkel_report: " << message.toStdString() << '\n' << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const tarkel::report::ParsedReportOptions parsed = tarkel::report::ParseReportOptions(args);
    if (!parsed.error.empty()) {
        std::cerr << "tarkel_report: " << parsed.error << '\n';
        return tarkel::report::kExitUsage;
    }
    if (parsed.options.help) return tarkel::report::RunReportProgram(parsed.options, std::cout, std::cerr);
    qInstallMessageHandler(OwnLinesOnly);
    std::optional<QTemporaryDir> runtime;
    UsePrivateRuntimeDir(runtime);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return tarkel::report::RunReportProgram(parsed.options, std::cout, std::cerr);
}
