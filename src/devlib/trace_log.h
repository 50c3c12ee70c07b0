// The library's own trace log: one text line per call, one file per day
// (tarkel_YYYYMMDD.log) in the folder given to Tarkel_setlog, each file
// capped in size. Writing never fails a device call: any error only loses
// the line.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace tarkel::devlib {

class TraceLog {
public:
    static constexpr std::uintmax_t kDefaultCap = 8u << 20;  // bytes per day file

    // The process-wide log of the C interface.
    static TraceLog& Global();

    explicit TraceLog(std::uintmax_t capBytes = kDefaultCap) : cap_(capBytes) {}

    // Switches on into `folder` (mapped by MapLogFolder and created if
    // missing); false, and the log off, when the folder is refused.
    bool Enable(std::string_view folder);
    void Disable();
    bool Enabled() const { return enabled_.load(); }

    // Appends one line (without its line break) to today's file.
    void Write(std::string_view line) noexcept;

    // The file that Write uses today; empty while the log is off.
    std::filesystem::path TodaysFile() const;

private:
    std::filesystem::path FileFor(const std::string& day) const;

    const std::uintmax_t cap_;
    std::atomic<bool> enabled_{false};
    mutable std::mutex mutex_;
    std::filesystem::path folder_;  // guarded by mutex_
    std::string cappedDay_;         // guarded by mutex_: the day whose file is full
};

// "YYYY-MM-DD HH:MM:SS.mmm" in local time, and "YYYYMMDD" of the same moment.
struct LocalStamp {
    std::string time;
    std::string day;
};
LocalStamp LocalNow();

}  // namespace tarkel::devlib
