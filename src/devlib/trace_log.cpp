/*
 * Appends trace lines to one text file per local day and stops adding to a day's file once it
 * reaches a byte cap. Enable and Disable change the folder and the on/off flag together under one
 * mutex. Write tests the flag before taking the lock, then checks the folder again under it,
 * because Disable may have run in between. No file stays open between lines.
 */
#include "trace_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "bus_facts.h"
#include "log_folder.h"

namespace tarkel::devlib {
namespace {

using bus::LocalTime;

constexpr std::string_view kCapNotice = "-- size cap of this file reached; later lines of this day are dropped";

}  // namespace

LocalStamp LocalNow() {
    using namespace std::chrono;
    // Both strings come from this one clock reading, so the time and the day cannot disagree
    // around midnight.
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::tm tm = LocalTime(seconds);
    char time[64];
    char day[48];
    std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
    std::snprintf(day, sizeof day, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return {time, day};
}

TraceLog& TraceLog::Global() {
    static TraceLog* const log = new TraceLog;  // never destroyed, like the handle table
    return *log;
}

bool TraceLog::Enable(std::string_view folder) {
    const auto mapped = MapLogFolder(folder);
    std::lock_guard lock(mutex_);
    if (!mapped) {
        enabled_.store(false);
        folder_.clear();
        return false;
    }
    std::error_code ignored;
    std::filesystem::create_directories(*mapped, ignored);  // a failure only loses lines later
    folder_ = *mapped;
    // Forgetting the capped day lets Write measure the file again after a new Enable; if it is
    // still full, it gets the notice once more.
    cappedDay_.clear();
    enabled_.store(true);
    return true;
}

void TraceLog::Disable() {
    std::lock_guard lock(mutex_);
    enabled_.store(false);
    folder_.clear();
}

// Reads folder_, so the caller must hold mutex_.
std::filesystem::path TraceLog::FileFor(const std::string& day) const { return folder_ / ("tarkel_" + day + ".log"); }

std::filesystem::path TraceLog::TodaysFile() const {
    std::lock_guard lock(mutex_);
    return folder_.empty() ? std::filesystem::path() : FileFor(LocalNow().day);
}

void TraceLog::Write(std::string_view line) noexcept {
    if (!enabled_.load()) return;
    try {
        const std::string day = LocalNow().day;
        std::lock_guard lock(mutex_);
        if (folder_.empty() || cappedDay_ == day) return;
        const std::filesystem::path file = FileFor(day);
        std::error_code error;
        std::uintmax_t size = std::filesystem::file_size(file, error);
        // A file that does not exist yet has no size to read and counts as empty.
        if (error) size = 0;
        std::string text(line);
        // The 1 is the line break: with a cap of 100 and 90 bytes in the file, a line of 9 still
        // fits, while one of 10 is replaced by the notice. The notice itself is not measured, so
        // it may pass the cap.
        if (size + text.size() + 1 > cap_) {
            text = kCapNotice;
            cappedDay_ = day;
        }
        text += '\n';
        // Opened per line: the day's file changes at midnight, and a folder
        // removed under us costs only the lines written while it is missing.
        if (std::FILE* out = std::fopen(file.string().c_str(), "ab")) {
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
    } catch (...) {
        // Losing a trace line is acceptable; failing a device call is not.
    }
}

}  // namespace tarkel::devlib
