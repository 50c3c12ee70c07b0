// The run's log: the cycle test's messages, one a line, each stamped with the
// local date and the console's time stamp ("2025-03-14 14:03:07:215：ADDRESS:
// 1 EJECT CARD SUCCESS"). Lines are added to the end of an existing file and
// flushed one by one, so a run that is killed keeps every line it logged.
#pragma once

#include <QDateTime>
#include <QString>
#include <fstream>
#include <string>

namespace tarkel::runner {

// The stamp in front of a line: "yyyy-MM-dd " and the console's "hh:mm:ss:zzz：".
QString LogLineStamp(const QDateTime& time);

class LogFile {
public:
    // An empty path logs nothing. Empty on success, else the reason.
    std::string Open(const std::string& path);
    void Write(const QString& message);

private:
    std::ofstream file_;
};

}  // namespace tarkel::runner
