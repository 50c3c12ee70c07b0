// A capture file written by the library's trace hook while a program runs,
// for tarkel_cycle --capture and any other program that records a whole run:
//
//   tarkel::capture::CaptureFile capture;
//   if (!capture.Open(path, [](const std::string& error) { print it; }))
//       print capture.Error();                        // the run goes on without
//   else
//       Tarkel_SetTraceHandler(&tarkel::capture::CaptureFile::Handler, &capture);
//   ... the run ...
//   Tarkel_SetTraceHandler(nullptr, nullptr);         // before capture goes away
//   capture.Close();
//
// Any thread may make the calls the handler records; one lock keeps whole
// calls together in the file. A write that fails stops the capture, never
// the run: onFailure is told once, on the thread whose call hit it (it must
// not call the library), and later records are dropped.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "pcapng_writer.h"
#include "tarkel_trace.h"

namespace tarkel::capture {

class CaptureFile {
public:
    using FailureSink = std::function<void(const std::string& error)>;

    // Creates (or empties) path; false with Error() when it cannot.
    bool Open(const std::string& path, FailureSink onFailure = {});
    // The trace handler: context is the CaptureFile.
    static void TARKEL_CALL Handler(const TarkelTraceRecord* record, void* context);
    // Puts every call recorded so far on the disk; false when anything
    // failed since Open (said to onFailure as a failed write is).
    bool Flush();
    // Closes; false when anything failed since Open.
    bool Close();
    std::string Error() const;

private:
    void Write(const TarkelTraceRecord& record);

    mutable std::mutex mutex_;
    PcapngWriter writer_;    // guarded by mutex_
    FailureSink onFailure_;  // guarded by mutex_
    bool told_ = false;      // guarded by mutex_
};

}  // namespace tarkel::capture
