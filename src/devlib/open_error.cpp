/*
 * Keeps the outcome of each thread's latest open and copies its text into C buffers. The two
 * Remember functions overwrite the thread's record and LastOpenError reads it back, so a result
 * has to be read on the thread that stored it. The assertions tie the status enum to the C codes,
 * which is what lets OpenErrorCode be a plain cast.
 */
#include "open_error.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "tarkel_trace.h"

namespace tarkel::devlib {
namespace {

thread_local OpenError t_last;

// The line's statuses are the codes of the C interface, in the same order.
static_assert(static_cast<int>(OpenStatus::Ok) == TARKEL_OPEN_OK);
static_assert(static_cast<int>(OpenStatus::BadName) == TARKEL_OPEN_BAD_NAME);
static_assert(static_cast<int>(OpenStatus::BadBaud) == TARKEL_OPEN_BAD_BAUD);
static_assert(static_cast<int>(OpenStatus::NotFound) == TARKEL_OPEN_NO_SUCH_PORT);
static_assert(static_cast<int>(OpenStatus::DanglingLink) == TARKEL_OPEN_DANGLING_LINK);
static_assert(static_cast<int>(OpenStatus::Busy) == TARKEL_OPEN_BUSY);
static_assert(static_cast<int>(OpenStatus::PermissionDenied) == TARKEL_OPEN_PERMISSION_DENIED);
static_assert(static_cast<int>(OpenStatus::NotSerial) == TARKEL_OPEN_NOT_SERIAL);
static_assert(static_cast<int>(OpenStatus::SettingsRefused) == TARKEL_OPEN_SETTINGS_REFUSED);
static_assert(static_cast<int>(OpenStatus::NoSuchHost) == TARKEL_OPEN_NO_SUCH_HOST);
static_assert(static_cast<int>(OpenStatus::Refused) == TARKEL_OPEN_REFUSED);
static_assert(static_cast<int>(OpenStatus::TimedOut) == TARKEL_OPEN_TIMED_OUT);
static_assert(static_cast<int>(OpenStatus::NotRfc2217) == TARKEL_OPEN_NOT_RFC2217);
static_assert(static_cast<int>(OpenStatus::TelnetServer) == TARKEL_OPEN_TELNET_SERVER);
static_assert(static_cast<int>(OpenStatus::NetworkFailed) == TARKEL_OPEN_NETWORK_FAILED);
static_assert(static_cast<int>(OpenStatus::TooManyPorts) == TARKEL_OPEN_TOO_MANY_PORTS);
static_assert(static_cast<int>(OpenStatus::Failed) == TARKEL_OPEN_FAILED);
static_assert(static_cast<int>(OpenStatus::Reentrant) == TARKEL_OPEN_REENTRANT);
static_assert(static_cast<int>(OpenStatus::TlsUntrusted) == TARKEL_OPEN_TLS_UNTRUSTED);
static_assert(static_cast<int>(OpenStatus::TlsNameMismatch) == TARKEL_OPEN_TLS_NAME_MISMATCH);
static_assert(static_cast<int>(OpenStatus::TlsExpired) == TARKEL_OPEN_TLS_EXPIRED);
static_assert(static_cast<int>(OpenStatus::TlsClientCert) == TARKEL_OPEN_TLS_CLIENT_CERT);
static_assert(static_cast<int>(OpenStatus::NotTls) == TARKEL_OPEN_NOT_TLS);
static_assert(static_cast<int>(OpenStatus::TlsServer) == TARKEL_OPEN_TLS_SERVER);
static_assert(static_cast<int>(OpenStatus::TlsFile) == TARKEL_OPEN_TLS_FILE);
static_assert(static_cast<int>(OpenStatus::TlsFailed) == TARKEL_OPEN_TLS_FAILED);
static_assert(static_cast<int>(OpenStatus::TlsUnavailable) == TARKEL_OPEN_TLS_UNAVAILABLE);

}  // namespace

// A new status needs its own assertion above: nothing here notices one that was left out.
int OpenErrorCode(OpenStatus status) { return static_cast<int>(status); }

void RememberOpenFailure(int code, std::string text, int osError) {
    t_last.code = code;
    t_last.text = std::move(text);
    t_last.osError = osError;
}

void RememberOpenSuccess() {
    t_last.code = TARKEL_OPEN_OK;
    // Without this the reason of an earlier failure would stay beside the OK code.
    t_last.text.clear();
    t_last.osError = 0;
}

// The reference is to the live record: the next open remembered on this thread changes it, so copy
// what must last.
const OpenError& LastOpenError() { return t_last; }

void CopyReason(const std::string& text, char* buffer, int size) {
    // Tested before the cast below, where a size of 0 less 1 would wrap to a huge count.
    if (buffer == nullptr || size <= 0) return;
    // One byte is kept for the terminator. With "a" and a two-byte character (61 C3 A9) and size
    // 3, n starts at 2, where A9 is a continuation byte; it drops to 1, at the lead byte C3, and
    // only "a" is copied.
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    // Never end inside a character: back up over its continuation bytes and
    // its lead byte.
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace tarkel::devlib
