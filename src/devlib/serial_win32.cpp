// Serial line over the Win32 comm API. Overlapped I/O, so every wait also
// watches a wake-up event and closing the handle from another thread ends
// a wait at once.

#include "windows_api.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "bus_facts.h"
#include "serial_line.h"

namespace tarkel::devlib {
namespace {

// Milliseconds left for a wait, 0 once the deadline has passed. Rounded up, so 0.3 ms left gives
// 1: a result of 0 means the deadline is really over, which Read relies on to tell a timeout from
// an empty read.
DWORD MillisUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Errors that, on a port already open, count as the device having disappeared. ERROR_ACCESS_DENIED
// has another meaning while opening: there OpenSerialLine reports it as Busy.
bool IsGoneError(DWORD error) {
    return error == ERROR_DEVICE_REMOVED || error == ERROR_BAD_COMMAND || error == ERROR_ACCESS_DENIED ||
           error == ERROR_GEN_FAILURE || error == ERROR_INVALID_HANDLE;
}

class Win32SerialLine final : public SerialLine {
public:
    // Takes ownership of `port`. Both events are manual-reset and start unsignalled, so wake_
    // stays set after Interrupt() and ends later waits too. Creating them can fail, hence Ready().
    explicit Win32SerialLine(HANDLE port)
        : port_(port),
          wake_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          ioDone_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    ~Win32SerialLine() override {
        ::CloseHandle(port_);
        if (wake_) ::CloseHandle(wake_);
        if (ioDone_) ::CloseHandle(ioDone_);
    }

    bool Ready() const { return wake_ != nullptr && ioDone_ != nullptr; }

    IoResult Write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // Sent in pieces of at most 65536 bytes: 100000 bytes go out as 65536 and then 34464.
            // The deadline is shared by all pieces, not renewed for each.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 65536));
            IoResult step = Overlapped(false, const_cast<std::uint8_t*>(bytes.data() + done), chunk, deadline);
            // Counted before the status is checked, because a cancelled or failed step may still
            // have sent some bytes.
            done += step.bytes;
            if (step.status != IoStatus::Ok) return {step.status, done};
        }
        return {IoStatus::Ok, done};
    }

    IoResult Read(std::span<std::uint8_t> buffer, Clock::time_point deadline) override {
        for (;;) {
            // The read is issued even when the deadline has already passed, so bytes that are
            // waiting can still be returned if it completes at once.
            IoResult step = Overlapped(true, buffer.data(), static_cast<DWORD>(buffer.size()), deadline);
            if (step.status != IoStatus::Ok || step.bytes > 0) return step;
            // The comm timeouts ended the read without a byte: wait again until the deadline.
            if (MillisUntil(deadline) == 0) return {IoStatus::Timeout, 0};
        }
    }

    void DiscardInput() override { ::PurgeComm(port_, PURGE_RXCLEAR | PURGE_RXABORT); }

    void Interrupt() override {
        // The flag is set before the event, so a thread woken by the event finds it set on its
        // next call. The flag stops calls about to start; the event ends the one already waiting.
        interrupted_.store(true);
        ::SetEvent(wake_);
    }

private:
    // Runs one read or write to its end. `ov` lives on this stack frame and the system writes to
    // it and to `data` while the request is pending, so a pending request is either completed or
    // cancelled and waited for before returning.
    IoResult Overlapped(bool reading, std::uint8_t* data, DWORD size, Clock::time_point deadline) {
        if (interrupted_.load()) return {IoStatus::Interrupted, 0};
        OVERLAPPED ov{};
        ov.hEvent = ioDone_;
        ::ResetEvent(ioDone_);
        DWORD transferred = 0;
        const BOOL started = reading ? ::ReadFile(port_, data, size, &transferred, &ov)
                                     : ::WriteFile(port_, data, size, &transferred, &ov);
        if (!started && ::GetLastError() != ERROR_IO_PENDING) return {Classify(::GetLastError()), 0};
        if (!started) {
            // ioDone_ comes first because the lowest signalled index is reported: a transfer that
            // finished just as Interrupt() was called still delivers its bytes, and the next call
            // returns Interrupted.
            HANDLE waits[2] = {ioDone_, wake_};
            const DWORD which = ::WaitForMultipleObjects(2, waits, FALSE, MillisUntil(deadline));
            if (which != WAIT_OBJECT_0) {
                ::CancelIoEx(port_, &ov);
                ::GetOverlappedResult(port_, &ov, &transferred, TRUE);  // the buffer is ours again
                // `transferred` can be above zero here, as some bytes may have moved before the
                // cancel took effect.
                if (which == WAIT_OBJECT_0 + 1) return {IoStatus::Interrupted, transferred};
                if (which == WAIT_TIMEOUT) return {IoStatus::Timeout, transferred};
                return {IoStatus::Failed, transferred};
            }
            if (!::GetOverlappedResult(port_, &ov, &transferred, FALSE)) {
                // Wine reports a read that timed out empty as ERROR_TIMEOUT
                // where Windows reports success with no bytes.
                const DWORD error = ::GetLastError();
                // Ok with no bytes sends Read() round its loop again instead of ending the wait
                // before the deadline.
                if (error == ERROR_TIMEOUT) return {IoStatus::Ok, transferred};
                return {Classify(error), transferred};
            }
        }
        return {IoStatus::Ok, transferred};
    }

    static IoStatus Classify(DWORD error) { return IsGoneError(error) ? IoStatus::Gone : IoStatus::Failed; }

    HANDLE port_;
    HANDLE wake_;
    // Shared by reads and writes and reset at the start of each, so only one transfer may run at a
    // time on a line.
    HANDLE ioDone_;
    std::atomic<bool> interrupted_{false};
};

// Starts from the driver's current settings and overrides those the bus depends on. On false, the
// caller reads the cause from GetLastError().
bool Configure(HANDLE port, int baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb)) return false;
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // XON/XOFF handling and fNull stay off because the payload is binary: they would swallow or
    // act on ordinary byte values, zero included.
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    // With this on, an error would block further transfers until ClearCommError is called, which
    // this class does not do.
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(port, &dcb)) return false;

    // A read returns 1 ms after the last byte of a burst, or after 50 ms
    // without one; the caller's deadline bounds the whole wait. (The MAXDWORD
    // special case of the read timeouts is not honoured by Wine.)
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 1;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    // On a silent line with 120 ms to go, reads come back empty after about 50 and 100 ms, and the
    // third is cancelled at the deadline.
    timeouts.ReadTotalTimeoutConstant = 50;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    // Zero for both write values means no driver timeout, leaving the deadline in Overlapped() as
    // the only limit.
    timeouts.WriteTotalTimeoutConstant = 0;
    if (!::SetCommTimeouts(port, &timeouts)) return false;
    ::PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    return true;
}

OpenResult Fail(OpenStatus status, std::string detail, DWORD osError = 0) {
    OpenResult r;
    r.status = status;
    r.detail = std::move(detail);
    r.osError = static_cast<int>(osError);
    return r;
}

}  // namespace

OpenResult OpenSerialLine(const std::string& path, int baud) {
    // Checked before the open, so an unsupported rate never touches the port.
    if (!bus::IsBaudRate(baud)) return Fail(OpenStatus::BadBaud, "unsupported baud rate");
    // Share mode 0: the port is ours alone while it is open.
    HANDLE port = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        // Saved first, since building the strings below could overwrite the thread's last error.
        const DWORD error = ::GetLastError();
        const std::string code = " (error " + std::to_string(error) + ")";
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return Fail(OpenStatus::NotFound, "no such port: " + path + code, error);
        }
        // A serial port held by another program answers "access denied".
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
            return Fail(OpenStatus::Busy, path + " is in use by another program" + code, error);
        }
        return Fail(OpenStatus::Failed, "cannot open " + path + code, error);
    }
    // Each failure return below destroys `line`, which closes the port again.
    auto line = std::make_unique<Win32SerialLine>(port);  // owns port from here on
    if (!line->Ready()) return Fail(OpenStatus::Failed, "no events for " + path, ::GetLastError());
    if (!Configure(port, baud)) {
        const DWORD error = ::GetLastError();
        return Fail(OpenStatus::SettingsRefused,
                    path + " refuses " + std::to_string(baud) + " baud, 8N1 (error " + std::to_string(error) + ")",
                    error);
    }

    OpenResult r;
    r.status = OpenStatus::Ok;
    r.line = std::move(line);
    return r;
}

}  // namespace tarkel::devlib
