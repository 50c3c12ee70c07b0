#include "output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(_WIN32)
#  include <poll.h>
#endif

#include <QDateTime>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "bus_facts.h"
#include "log_text.h"

namespace tarkel::runner {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr int kOpenFlags = O_WRONLY | O_BINARY;
#else
constexpr int kOpenFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
// More links than this in a row is a loop (the system's own limit).
constexpr int kMaxLinks = 40;
#endif

// How a path is written; see output_files.h.
enum class WriteWay { Replace, InPlace, Refuse };

struct Target {
    WriteWay way = WriteWay::Replace;
    std::string file;  // the file written: the path, or the end of its links
    std::string kind;  // InPlace: "character device", "FIFO", "open file"
    std::string why;   // Refuse: the reason
};

fs::path FolderOf(const fs::path& path) {
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

#if defined(_WIN32)
Target Resolve(const std::string& path) {
    std::error_code error;
    if (fs::is_directory(path, error)) return {WriteWay::Refuse, path, {}, "'" + path + "' is a folder"};
    return {WriteWay::Replace, path, {}, {}};
}
#else
// What `path` leads to is written how: the table of output_files.h. An
// `openFile` is one reached through /proc: this process has it open already.
Target ByKind(const std::string& path, const std::string& file, mode_t mode, bool openFile) {
    const std::string named = "'" + path + "'";
    if (S_ISREG(mode))
        return openFile ? Target{WriteWay::InPlace, path, "open file", {}} : Target{WriteWay::Replace, file, {}, {}};
    if (S_ISCHR(mode)) return {WriteWay::InPlace, file, "character device", {}};
    if (S_ISFIFO(mode)) return {WriteWay::InPlace, file, "FIFO", {}};
    if (S_ISDIR(mode)) return {WriteWay::Refuse, path, {}, named + " is a folder"};
    if (S_ISBLK(mode))
        return {WriteWay::Refuse, path, {}, named + " is a block device: a disk is neither written nor replaced"};
    if (S_ISSOCK(mode))
        return {WriteWay::Refuse, path, {}, named + " is a socket: a socket cannot be written as a file"};
    return {WriteWay::Refuse, path, {}, named + " is a special file of an unknown kind: not written"};
}

bool UnderProc(const fs::path& file) { return file.lexically_normal().string().starts_with("/proc/"); }

Target Resolve(const std::string& path) {
    fs::path file(path);
    for (int links = 0; links <= kMaxLinks; ++links) {
        if (UnderProc(file)) {
            // /proc's links name open files ("pipe:[123]"): only the system
            // follows them.
            struct stat status {};
            if (::stat(path.c_str(), &status) != 0)
                return {WriteWay::Refuse, path, {}, "'" + path + "': " + bus::ErrorText(errno)};
            return ByKind(path, path, status.st_mode, true);
        }
        struct stat status {};
        if (::lstat(file.c_str(), &status) != 0) {
            if (errno == ENOENT) return {WriteWay::Replace, file.string(), {}, {}};
            return {WriteWay::Refuse, path, {}, "'" + file.string() + "': " + bus::ErrorText(errno)};
        }
        if (!S_ISLNK(status.st_mode)) return ByKind(path, file.string(), status.st_mode, false);
        std::error_code error;
        const fs::path next = fs::read_symlink(file, error);
        if (error) return {WriteWay::Refuse, path, {}, "'" + file.string() + "': " + error.message()};
        file = next.is_absolute() ? next : FolderOf(file) / next;
    }
    return {WriteWay::Refuse, path, {}, "'" + path + "': " + bus::ErrorText(ELOOP)};
}
#endif

// The name of a file written in place, for its errors: "the character device '/dev/full'".
std::string InPlaceName(const Target& target) { return "the " + target.kind + " '" + target.file + "'"; }

// Opens a file written in place. A FIFO opens without waiting: one nobody
// reads is an error, not a wait without end.
int OpenInPlace(const Target& target, std::string& why) {
    int flags = kOpenFlags | O_APPEND;
#if !defined(_WIN32)
    if (target.kind == "FIFO") flags |= O_NONBLOCK;
#endif
    const int fd = ::open(target.file.c_str(), flags);
    if (fd < 0) {
        why = InPlaceName(target) + ": " +
              (errno == ENXIO && target.kind == "FIFO" ? std::string("nobody reads it") : bus::ErrorText(errno));
    }
    return fd;
}

// Writes all of `data`; empty, or the system's reason. A FIFO whose reader
// takes nothing for kFifoStall is given up.
std::string WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const auto wrote = ::write(fd, data, static_cast<unsigned>(size));
        if (wrote < 0) {
            if (errno == EINTR) continue;
#if !defined(_WIN32)
            if (errno == EAGAIN) {
                pollfd polled{fd, POLLOUT, 0};
                const int ready = ::poll(&polled, 1, static_cast<int>(kFifoStall.count() * 1000));
                if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
                if (ready == 0) return "its reader took nothing for " + std::to_string(kFifoStall.count()) + " s";
            }
#endif
            return bus::ErrorText(errno);
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return {};
}

std::string WriteInPlace(const Target& target, const std::string& content) {
    std::string why;
    const int fd = OpenInPlace(target, why);
    if (fd < 0) return why;
    why = WriteAll(fd, content.data(), content.size());
    if (::close(fd) != 0 && why.empty()) why = bus::ErrorText(errno);
    return why.empty() ? why : InPlaceName(target) + ": " + why;
}

std::string ReplaceWhole(const std::string& path, const std::string& file, const std::string& content) {
    const std::string shown = file == path ? "'" + path + "'" : "'" + file + "' (where '" + path + "' leads)";
    const std::string temporary = file + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), kOpenFlags | O_CREAT | O_TRUNC | O_EXCL, 0666);
    if (fd < 0) return shown + ": " + bus::ErrorText(errno);
    std::string why = WriteAll(fd, content.data(), content.size());
#if !defined(_WIN32)
    if (why.empty() && ::fsync(fd) != 0) why = bus::ErrorText(errno);
#endif
    if (::close(fd) != 0 && why.empty()) why = bus::ErrorText(errno);
    if (!why.empty()) {
        std::remove(temporary.c_str());
        return shown + ": " + why;
    }
    // std::filesystem's rename replaces an existing file on Windows as well
    // (MoveFileEx), where the C library's rename refuses to.
    std::error_code error;
    fs::rename(temporary, file, error);
    if (error) {
        std::remove(temporary.c_str());
        return "cannot replace " + shown + ": " + error.message();
    }
#if !defined(_WIN32)
    // The rename is only on the disk once its folder is: after a power cut
    // the report is then the new one or the old one, never none.
    const std::string folder = fs::path(file).parent_path().empty() ? "." : fs::path(file).parent_path().string();
    if (const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
#endif
    return why;
}

std::atomic<bool> g_logReopenAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");

// The stamp in front of a log line: "yyyy-MM-dd " and the console's "hh:mm:ss:zzz：".
QString LogLineStamp(const QDateTime& time) {
    const QTime clock = time.time();
    const LocalTime local{clock.hour(), clock.minute(), clock.second(), clock.msec()};
    return time.date().toString(QStringLiteral("yyyy-MM-dd ")) + FormatLogStamp(local);
}

}  // namespace

std::string WhyNotWritable(const std::string& path) {
    const Target target = Resolve(path);
    if (target.way == WriteWay::Refuse) return target.why;
    if (target.way == WriteWay::InPlace) {
        if (::access(target.file.c_str(), W_OK) != 0) return "'" + path + "' is not writable";
        return {};
    }
    std::error_code error;
    const fs::path folder = FolderOf(target.file);
    if (!fs::is_directory(folder, error)) return "no such folder '" + folder.string() + "'";
    if (::access(folder.string().c_str(), W_OK) != 0) return "folder '" + folder.string() + "' is not writable";
    if (fs::exists(target.file, error) && ::access(target.file.c_str(), W_OK) != 0)
        return "'" + target.file + "' is not writable";
    return {};
}

bool ReplacedWhole(const std::string& path) { return Resolve(path).way == WriteWay::Replace; }

std::string WriteWholeFile(const std::string& path, const std::string& content) {
    const Target target = Resolve(path);
    switch (target.way) {
        case WriteWay::Refuse: return target.why;
        case WriteWay::InPlace: return WriteInPlace(target, content);
        case WriteWay::Replace: break;
    }
    return ReplaceWhole(path, target.file, content);
}

LogFile::~LogFile() { Close(); }

void RequestLogReopen() { g_logReopenAsked.store(true); }

void LogFile::Open(const std::string& path, std::ostream& err) {
    if (path.empty()) return;
    requested_ = path;
    path_ = path;
    err_ = &err;
    const Target target = Resolve(path);
    std::string why = target.why;
    if (target.way == WriteWay::InPlace) {
        inPlace_ = true;
        shown_ = InPlaceName(target);
        fd_ = OpenInPlace(target, why);
    } else if (target.way == WriteWay::Replace) {
        // A regular file (or none yet) at the end of its links: added to, and
        // checked at every line.
        path_ = target.file;
        shown_ = "'" + path_ + "'";
        fd_ = ::open(target.file.c_str(), kOpenFlags | O_CREAT | O_APPEND, 0666);
        if (fd_ < 0) why = shown_ + ": " + bus::ErrorText(errno);
    }
    if (fd_ < 0) Fail(why);
}

void LogFile::Write(const QString& message) {
    if (fd_ < 0) return;
    if (g_logReopenAsked.exchange(false) && !inPlace_) {
        if (std::string why = Reopen(); !why.empty()) {
            Fail(shown_ + ": cannot open it again: " + why);
            return;
        }
    }
    const QByteArray line = (LogLineStamp(QDateTime::currentDateTime()) + message + QLatin1Char('\n')).toUtf8();
    if (std::string why = WriteAll(fd_, line.constData(), static_cast<std::size_t>(line.size())); !why.empty()) {
        Fail(shown_ + ": " + why);
        return;
    }
    StillAtItsPath();
}

bool LogFile::Close() {
    if (fd_ >= 0) {
        StillAtItsPath();
        const int fd = std::exchange(fd_, -1);
        if (fd >= 0 && ::close(fd) != 0) Fail(shown_ + ": " + bus::ErrorText(errno));
    }
    return !failed_;
}

// POSIX lets a folder be removed (or a file be replaced) under an open file:
// every write then succeeds into a file nobody will find. A log written in
// place has no such name to lose.
bool LogFile::StillAtItsPath() {
#if !defined(_WIN32)
    if (inPlace_) return true;
    struct stat written {
    }, named{};
    if (::fstat(fd_, &written) != 0) {
        Fail(shown_ + ": " + bus::ErrorText(errno));
        return false;
    }
    if (::stat(path_.c_str(), &named) != 0 || named.st_dev != written.st_dev || named.st_ino != written.st_ino) {
        // Renamed away by a rotation: what was written is in the renamed
        // file, and the path takes the next lines. A folder that was
        // removed takes none: those lines would be lost.
        if (std::string why = Reopen(); !why.empty()) {
            Fail(shown_ + ": the file was removed or replaced while it was written (" + why + ")");
            return false;
        }
    }
#endif
    return true;
}

std::string LogFile::Reopen() {
    const Target target = Resolve(requested_);
    if (target.way != WriteWay::Replace) return target.way == WriteWay::Refuse ? target.why : "not a regular file now";
    const int fd = ::open(target.file.c_str(), kOpenFlags | O_CREAT | O_APPEND, 0666);
    if (fd < 0) return "'" + target.file + "': " + bus::ErrorText(errno);
    ::close(std::exchange(fd_, fd));
    path_ = target.file;
    return {};
}

// The first failure is one line; the log stops there, so there is no second.
void LogFile::Fail(const std::string& why) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (failed_) return;
    failed_ = true;
    if (err_ != nullptr) *err_ << "tarkel_cycle: cannot write the log: " << why << '\n' << std::flush;
}

}  // namespace tarkel::runner
