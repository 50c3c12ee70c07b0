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

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "pcapng_writer.h"
#include "tarkel_trace.h"

namespace tarkel::capture {

// A ring of capture files, as dumpcap's -b filesize:...,files:... keeps
// them: once a file holds fileBytes the next one is started, and only the
// newest `files` are kept, the oldest removed. Every file is a whole capture
// of its own. Their names are made from the path given: run.pcapng gives
// run_00001_20261218134500.pcapng, run_00002_..., numbered from 1 in the
// order they were started, with the local time each was started.
struct CaptureRing {
    std::uint64_t fileBytes = 0;  // 0: one file, no ring
    std::size_t files = 0;
};

// The name of ring file `number` of `path`, started at `local`.
std::string RingFileName(const std::string& path, std::uint64_t number, const std::tm& local);

class CaptureFile {
public:
    using FailureSink = std::function<void(const std::string& error)>;

    // Creates (or empties) path, or with a ring its first file; false with
    // Error() when it cannot.
    bool Open(const std::string& path, FailureSink onFailure = {}, CaptureRing ring = {});
    // The trace handler: context is the CaptureFile.
    static void TARKEL_CALL Handler(const TarkelTraceRecord* record, void* context);
    // Puts every call recorded so far on the disk; false when anything
    // failed since Open (said to onFailure as a failed write is).
    bool Flush();
    // Closes; false when anything failed since Open.
    bool Close();
    std::string Error() const;

    // The files of a ring that are kept, oldest first (empty without a ring).
    std::deque<std::string> RingFiles() const;

private:
    void Write(const TarkelTraceRecord& record);
    // Closes the full file of a ring and starts the next; false when that failed.
    bool StartRingFile();
    void Tell();
    std::string ErrorLocked() const;

    mutable std::mutex mutex_;
    PcapngWriter writer_;                // guarded by mutex_
    FailureSink onFailure_;              // guarded by mutex_
    bool told_ = false;                  // guarded by mutex_
    std::string path_;                   // guarded by mutex_: as given
    CaptureRing ring_;                   // guarded by mutex_
    std::uint64_t ringNumber_ = 0;       // guarded by mutex_: of the file being written
    std::deque<std::string> ringFiles_;  // guarded by mutex_: kept, oldest first
    std::string ringError_;              // guarded by mutex_: why the ring stopped
};

}  // namespace tarkel::capture
