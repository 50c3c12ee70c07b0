/*
 * Appends stamped messages to the log as UTF-8, one write and one flush per message. Without an
 * open file, Write returns before it builds the line.
 */
#include "log_file.h"

#include "log_text.h"

namespace tarkel::runner {

QString LogLineStamp(const QDateTime& time) {
    const QTime clock = time.time();
    const LocalTime local{clock.hour(), clock.minute(), clock.second(), clock.msec()};
    return time.date().toString(QStringLiteral("yyyy-MM-dd ")) + FormatLogStamp(local);
}

std::string LogFile::Open(const std::string& path) {
    if (path.empty()) return {};
    // Binary mode keeps the line feed a single byte on platforms that would otherwise translate
    // it.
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
