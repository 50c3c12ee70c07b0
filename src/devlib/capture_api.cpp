// The capture calls of tarkel_trace.h: the library's face of src/capture, the
// one pcapng writer that tarkel_cycle --capture and the bus monitor use too.
// Unlike the device calls these may run inside a trace handler: they never
// touch a port or the hook.
#include <new>
#include <string>

#include "capture_file.h"
#include "open_error.h"
#include "tarkel_trace.h"

struct TarkelCapture {
    tarkel::capture::CaptureFile file;
};

namespace {

// A reason for the caller; memory exhaustion while copying it is not worth a
// second failure.
void Tell(const std::string& reason, char* error, int errorSize) noexcept {
    try {
        tarkel::devlib::CopyReason(reason, error, errorSize);
    } catch (...) {
        tarkel::devlib::CopyReason({}, error, errorSize);
    }
}

}  // namespace

TARKEL_API TarkelCapture* TARKEL_CALL Tarkel_CaptureOpen(const char* path, char* error, int errorSize) {
    try {
        if (path == nullptr || *path == '\0') {
            Tell("no capture file named", error, errorSize);
            return nullptr;
        }
        auto* capture = new TarkelCapture;
        if (!capture->file.Open(path)) {
            Tell(capture->file.Error(), error, errorSize);
            delete capture;
            return nullptr;
        }
        Tell({}, error, errorSize);
        return capture;
    } catch (...) {
        Tell("out of memory", error, errorSize);
        return nullptr;
    }
}

TARKEL_API int TARKEL_CALL Tarkel_CaptureWrite(TarkelCapture* capture, const TarkelTraceRecord* record) {
    if (capture == nullptr || record == nullptr) return TARKEL_ERR_PARAM;
    try {
        tarkel::capture::CaptureFile::Handler(record, &capture->file);
        return capture->file.Error().empty() ? TARKEL_OK : TARKEL_ERR_PORT;
    } catch (...) {
        return TARKEL_ERR_PORT;  // no memory for the record's copy
    }
}

TARKEL_API int TARKEL_CALL Tarkel_CaptureClose(TarkelCapture* capture, char* error, int errorSize) {
    if (capture == nullptr) {
        Tell("no capture", error, errorSize);
        return TARKEL_ERR_PARAM;
    }
    int result = TARKEL_OK;
    try {
        if (!capture->file.Close()) result = TARKEL_ERR_PORT;
        Tell(capture->file.Error(), error, errorSize);
    } catch (...) {
        result = TARKEL_ERR_PORT;
        Tell("out of memory", error, errorSize);
    }
    delete capture;
    return result;
}
