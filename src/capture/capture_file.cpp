/*
 * Writes traced device calls to one capture file or to a ring of them. Handler hands each record
 * to Write, which works under mutex_ and, once the current file is full, has StartRingFile close
 * it, remove the oldest and open the next. The first failure goes through Tell, which sets told_;
 * from then on Write drops records and Flush returns false until the next Open.
 */
#include "capture_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "bus_facts.h"

namespace tarkel::capture {

std::string RingFileName(const std::string& path, std::uint64_t number, const std::tm& local) {
    const std::filesystem::path given(path);
    std::string numberText = std::to_string(number);
    // Pads to five digits, so 7 becomes 00007; from 100000 on the number simply grows longer.
    if (numberText.size() < 5) numberText.insert(0, 5 - numberText.size(), '0');
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    const std::string base = given.stem().string() + "_" + numberText + "_" + stamp + given.extension().string();
    return (given.parent_path() / base).string();
}

namespace {

std::tm LocalNow() { return bus::LocalTime(std::time(nullptr)); }

}  // namespace

bool CaptureFile::Open(const std::string& path, FailureSink onFailure, CaptureRing ring) {
    std::lock_guard lock(mutex_);
    onFailure_ = std::move(onFailure);
    told_ = false;
    path_ = path;
    ring_ = ring;
    ringNumber_ = 0;
    // Only the list is forgotten: files from an earlier ring stay on the disk.
    ringFiles_.clear();
    ringError_.clear();
    if (ring_.fileBytes == 0) return writer_.Open(path);
    ringNumber_ = 1;
    ringFiles_.push_back(RingFileName(path, ringNumber_, LocalNow()));
    return writer_.Open(ringFiles_.back());
}

void TARKEL_CALL CaptureFile::Handler(const TarkelTraceRecord* record, void* context) {
    static_cast<CaptureFile*>(context)->Write(*record);
}

void CaptureFile::Tell() {
    told_ = true;
    // The sink runs with mutex_ held, so it must not call back into this object, not even Error();
    // it gets the text as its argument instead.
    if (onFailure_) onFailure_(ErrorLocked());
}

std::string CaptureFile::ErrorLocked() const { return ringError_.empty() ? writer_.Error() : ringError_; }

void CaptureFile::Write(const TarkelTraceRecord& record) {
    const TracedCall call = TracedCall::From(record);
    std::lock_guard lock(mutex_);
    if (!writer_.IsOpen() || told_) return;
    if (!writer_.Write(call)) return Tell();
    // The size is checked after a whole call is written, so a file may pass fileBytes by part of
    // its last call, but no call is split between two files.
    if (ring_.fileBytes != 0 && writer_.Bytes() >= ring_.fileBytes && !StartRingFile()) Tell();
}

bool CaptureFile::StartRingFile() {
    if (!writer_.Close()) return false;
    // Makes room before the new name is added: with files = 3 and three kept, one goes and the new
    // file makes three again.
    while (ringFiles_.size() >= ring_.files) {
        // A file someone already removed is no failure; one that stays would
        // let the ring grow without bound.
        std::error_code error;
        std::filesystem::remove(ringFiles_.front(), error);
        if (error) {
            ringError_ = ringFiles_.front() + ": cannot remove the oldest file of the ring: " + error.message();
            return false;
        }
        ringFiles_.pop_front();
    }
    ringFiles_.push_back(RingFileName(path_, ++ringNumber_, LocalNow()));
    return writer_.Open(ringFiles_.back());
}

std::deque<std::string> CaptureFile::RingFiles() const {
    std::lock_guard lock(mutex_);
    return ringFiles_;
}

bool CaptureFile::Flush() {
    std::lock_guard lock(mutex_);
    if (!writer_.IsOpen() || told_) return false;
    if (writer_.Flush()) return true;
    Tell();
    return false;
}

bool CaptureFile::Close() {
    std::lock_guard lock(mutex_);
    // A failed removal happens after writer_ has already closed its file successfully, so
    // ringError_ has to be checked as well.
    return writer_.Close() && ringError_.empty();
}

std::string CaptureFile::Error() const {
    std::lock_guard lock(mutex_);
    return ErrorLocked();
}

}  // namespace tarkel::capture
