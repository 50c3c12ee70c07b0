#include "capture_file.h"

namespace tarkel::capture {

bool CaptureFile::Open(const std::string& path, FailureSink onFailure) {
    std::lock_guard lock(mutex_);
    onFailure_ = std::move(onFailure);
    told_ = false;
    return writer_.Open(path);
}

void TARKEL_CALL CaptureFile::Handler(const TarkelTraceRecord* record, void* context) {
    static_cast<CaptureFile*>(context)->Write(*record);
}

void CaptureFile::Write(const TarkelTraceRecord& record) {
    const TracedCall call = TracedCall::From(record);
    std::lock_guard lock(mutex_);
    if (!writer_.IsOpen() || told_) return;
    if (writer_.Write(call)) return;
    told_ = true;
    if (onFailure_) onFailure_(writer_.Error());
}

bool CaptureFile::Flush() {
    std::lock_guard lock(mutex_);
    if (!writer_.IsOpen() || told_) return false;
    if (writer_.Flush()) return true;
    told_ = true;
    if (onFailure_) onFailure_(writer_.Error());
    return false;
}

bool CaptureFile::Close() {
    std::lock_guard lock(mutex_);
    return writer_.Close();
}

std::string CaptureFile::Error() const {
    std::lock_guard lock(mutex_);
    return writer_.Error();
}

}  // namespace tarkel::capture
