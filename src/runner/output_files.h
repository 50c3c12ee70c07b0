// The files the runner writes: the reports, the metrics file and the log.
// Every path is checked before the run starts, so that a path that cannot be
// written is a usage error before any device is touched; a report is written
// whole or not at all; the log grows line by line.
//
// What a path names decides how it is written (links followed to their end):
//   nothing yet, or a regular file: replaced whole (a temporary file beside
//     it renamed over it), so a reader never sees half a report;
//   a symbolic link: written through to the file at its end, which is
//     replaced as above; the link stays a link;
//   a character device (/dev/null, a terminal) or a FIFO: written in place,
//     never replaced, since that is what naming one asks for; a FIFO must
//     have a reader and a reader that takes nothing for kFifoStall fails the
//     write;
//   a link into /proc (/dev/stdout, /dev/fd/N): the file this process
//     already has open there, written in place (added to its end);
//   a folder, a block device (a disk) or a socket: refused, never written.
// A write that fails (a full disk, /dev/full) is a failure with the
// system's reason.
#pragma once

#include <QString>
#include <chrono>
#include <ostream>
#include <string>

namespace tarkel::runner {

// How long a write to a FIFO waits for its reader to take more.
inline constexpr std::chrono::seconds kFifoStall{10};

// Empty when `path` can be written as above: not refused, its folder exists
// and is writable (a file that is replaced), or it is writable itself (one
// written in place). Otherwise a short reason ("no such folder '/x'", "'/x'
// is a block device: ..."). Creates nothing.
std::string WhyNotWritable(const std::string& path);

// True when `path` names a regular file (or none yet), which a write replaces
// whole: the only kind that can take a report more than once (a checkpoint).
// A reader at a FIFO or a terminal gets one report, the final one.
bool ReplacedWhole(const std::string& path);

// Writes `content` to `path` as above. Empty on success, else the reason.
std::string WriteWholeFile(const std::string& path, const std::string& content);

// The run's log: the cycle test's messages, one a line, each stamped with the
// local date and the console's time stamp ("2025-03-14 14:03:07:215：ADDRESS:
// 1 EJECT CARD SUCCESS"). Lines are added to the end of an existing file and
// written one by one, so a run that is killed keeps every line it logged. A
// log that cannot be opened or written is one line on the error output
// ("tarkel_cycle: cannot write the log: ...") the first time; the run goes on
// without it.
//
// Rotation: a log file renamed away (logrotate's default) keeps the lines
// written so far, and the next line opens its path anew; so does the next
// line after RequestLogReopen (SIGHUP). Only a path that cannot be opened
// again (its folder removed) fails the log.
class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // An empty path logs nothing. A log that cannot be opened is said on `err`.
    void Open(const std::string& path, std::ostream& err);
    void Write(const QString& message);
    // Closes the log; true when every line was written (or no log was asked
    // for). A regular file must still be at its path: a log whose folder was
    // removed is lost.
    bool Close();

private:
    void Fail(const std::string& why);
    bool StillAtItsPath();
    // Opens the path as given again (a rotated file); empty, or why not.
    std::string Reopen();

    std::string requested_;  // the path as given
    std::string path_;       // the file written (the end of its links)
    std::string shown_;      // how errors name it
    std::ostream* err_ = nullptr;
    int fd_ = -1;
    bool inPlace_ = false;
    bool fifo_ = false;
    bool failed_ = false;
};

// Asks the open log to open its path anew before its next line (the signal
// a log rotation sends). Safe in a signal handler.
void RequestLogReopen();

}  // namespace tarkel::runner
