// The files the runner writes: the reports and the log. Every path is
// checked before the run starts, so that a path that cannot be written is a
// usage error before any device is touched; a report is written whole or not
// at all; the log grows line by line.
#pragma once

#include <QString>
#include <fstream>
#include <string>

namespace tarkel::runner {

// Empty when `path` can be written: its folder exists and is writable, and
// the path is not a folder or another file that cannot be written. Otherwise
// a short reason ("no such folder '/x'", ...). Creates nothing.
std::string WhyNotWritable(const std::string& path);

// Writes `content` to a temporary file beside `path` and renames it over
// `path`, so a reader never sees half a report. Empty on success, else the
// reason.
std::string WriteWholeFile(const std::string& path, const std::string& content);

// The run's log: the cycle test's messages, one a line, each stamped with the
// local date and the console's time stamp ("2025-03-14 14:03:07:215：ADDRESS:
// 1 EJECT CARD SUCCESS"). Lines are added to the end of an existing file and
// flushed one by one, so a run that is killed keeps every line it logged.
class LogFile {
public:
    // An empty path logs nothing. Empty on success, else the reason.
    std::string Open(const std::string& path);
    void Write(const QString& message);

private:
    std::ofstream file_;
};

}  // namespace tarkel::runner
