#include "output_files.h"

#include <unistd.h>

#include <QDateTime>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "bus_facts.h"
#include "log_text.h"

namespace tarkel::runner {
namespace {

namespace fs = std::filesystem;

fs::path FolderOf(const fs::path& path) {
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// The stamp in front of a log line: "yyyy-MM-dd " and the console's "hh:mm:ss:zzz：".
QString LogLineStamp(const QDateTime& time) {
    const QTime clock = time.time();
    const LocalTime local{clock.hour(), clock.minute(), clock.second(), clock.msec()};
    return time.date().toString(QStringLiteral("yyyy-MM-dd ")) + FormatLogStamp(local);
}

}  // namespace

std::string WhyNotWritable(const std::string& path) {
    std::error_code error;
    const fs::path file(path);
    const fs::path folder = FolderOf(file);
    if (!fs::is_directory(folder, error)) return "no such folder '" + folder.string() + "'";
    if (::access(folder.string().c_str(), W_OK) != 0) return "folder '" + folder.string() + "' is not writable";
    const fs::file_status status = fs::status(file, error);
    if (!fs::exists(status)) return {};
    if (fs::is_directory(status)) return "'" + path + "' is a folder";
    if (::access(file.string().c_str(), W_OK) != 0) return "'" + path + "' is not writable";
    return {};
}

std::string WriteWholeFile(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    {
        errno = 0;
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        out.close();
        if (!out) {
            const std::string why = errno ? std::string(": ") + bus::ErrorText(errno) : std::string();
            std::remove(temporary.c_str());
            return "cannot write '" + path + "'" + why;
        }
    }
    // std::filesystem's rename replaces an existing file on Windows as well
    // (MoveFileEx), where the C library's rename refuses to.
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        std::remove(temporary.c_str());
        return "cannot replace '" + path + "': " + error.message();
    }
    return {};
}

std::string LogFile::Open(const std::string& path) {
    if (path.empty()) return {};
    file_.open(path, std::ios::binary | std::ios::app);
    if (!file_) return "cannot open the log file '" + path + "'";
    return {};
}

void LogFile::Write(const QString& message) {
    if (!file_.is_open()) return;
    const QByteArray line = (LogLineStamp(QDateTime::currentDateTime()) + message + QLatin1Char('\n')).toUtf8();
    file_.write(line.constData(), line.size());
    file_.flush();
}

}  // namespace tarkel::runner
