// The twenty functions of tarkel_dll.h and the two of tarkel_trace.h (the
// trace hook and the reason of a failed open).
// Each device function checks its buffers, then hands the request to
// RunDeviceCall and copies the OK payload into the caller's buffers within
// their sizes. Nothing escapes as an exception.
#include <memory>
#include <type_traits>

#include "bus_facts.h"
#include "device_call.h"
#include "net/net_line.h"
#include "open_error.h"
#include "out_data.h"
#include "port_url.h"
#include "ports.h"
#include "serial_line.h"
#include "tarkel_dll.h"
#include "tarkel_trace.h"
#include "trace_format.h"
#include "trace_hook.h"
#include "trace_log.h"

using tarkel::devlib::DeviceCall;
using tarkel::devlib::HandleValue;
using tarkel::proto::Command;

namespace {

HandleValue ValueOf(TARKEL_HANDLE h) { return reinterpret_cast<HandleValue>(h); }

// What a call from inside a trace handler returns: TARKEL_ERR_REENTRANT, or
// no handle from the open calls.
template <typename Result>
Result Refused() {
    if constexpr (std::is_same_v<Result, int>) {
        return TARKEL_ERR_REENTRANT;
    } else {
        return Result{};
    }
}

// Every entry point: refuses a call from inside a trace handler (the handler
// runs inside a library call, and an installer waits for running handlers),
// then runs `body`, turning an exception (only memory exhaustion is possible)
// into `fallback`.
template <typename Result, typename Body>
Result Guarded(Result fallback, Body&& body) noexcept {
    if (tarkel::devlib::trace_hook::InsideHandler()) return Refused<Result>();
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

void TraceEvent(std::string_view port, const char* what, int result, std::string_view note) {
    using namespace tarkel::devlib;
    TraceLog& log = TraceLog::Global();
    if (!log.Enabled()) return;
    CallTrace trace;
    trace.port = port;
    trace.command = what;
    trace.result = result;
    trace.note = note;
    log.Write(LocalNow().time + " " + FormatCall(trace));
}

int Simple(TARKEL_HANDLE h, int addr, Command command, unsigned char* reply) {
    return tarkel::devlib::RunDeviceCall(DeviceCall{ValueOf(h), addr, command, {}, reply});
}

int WithValue(TARKEL_HANDLE h, int addr, Command command, int value, unsigned char* reply) {
    return tarkel::devlib::RunDeviceCall(DeviceCall{ValueOf(h), addr, command, {value}, reply});
}

// An open that failed before it reached a port: its reason for
// Tarkel_GetOpenError and its trace line (a name the library cannot read is a
// bad argument, PARAM; anything else the port's failure, PORT).
TARKEL_HANDLE OpenFailed(const std::string& name, int code, const std::string& why) {
    tarkel::devlib::RememberOpenFailure(code, why);
    TraceEvent(name, "OPEN", code == TARKEL_OPEN_BAD_NAME ? TARKEL_ERR_PARAM : TARKEL_ERR_PORT, why);
    return nullptr;
}

TARKEL_HANDLE Open(const char* port, int baud) {
    using namespace tarkel::devlib;
    namespace bus = tarkel::bus;
    // A name given with a user and password is refused below, and named
    // without them here.
    const std::string name = port ? bus::RedactedPortName(port) : std::string("(null)");
    const PortPath resolved = ResolvePortPath(port);
    if (resolved.status == PortPath::Status::Malformed) {
        return OpenFailed(name, TARKEL_OPEN_BAD_NAME, "malformed port name");
    }
    if (resolved.status == PortPath::Status::NoSuchPort) {
        return OpenFailed(name, TARKEL_OPEN_NO_SUCH_PORT, resolved.note);
    }
    const std::string& path = resolved.path;
    OpenResult opened;
    std::string target = path;
    if (bus::LooksLikePortUrl(path)) {
        const bus::Parsed<bus::PortUrl> url = bus::ParsePortUrl(path);
        if (!url.Ok()) {
            return OpenFailed(name, TARKEL_OPEN_BAD_NAME,
                              "malformed port URL " + bus::RedactedPortName(path) + ": " + url.error);
        }
        target = bus::PortUrlText(url.value);
        opened = OpenNetworkLine(url.value, baud);
    } else {
        opened = OpenSerialLine(path, baud);
    }
    const std::string where = target + " at " + std::to_string(baud);
    if (opened.status != OpenStatus::Ok) {
        RememberOpenFailure(OpenErrorCode(opened.status), opened.detail, opened.osError);
        TraceEvent(name, "OPEN", TARKEL_ERR_PORT, where + ": " + opened.detail);
        return nullptr;
    }
    auto open = std::make_shared<OpenPort>(name, baud, std::move(opened.line), Turnaround(), opened.roundTrip);
    const HandleValue handle = HandleTable::Global().Add(std::move(open));
    if (!handle) {
        return OpenFailed(name, TARKEL_OPEN_TOO_MANY_PORTS,
                          "too many open ports (" + std::to_string(HandleTable::kSlots) + " at most)");
    }
    RememberOpenSuccess();
    TraceEvent(name, "OPEN", TARKEL_OK, opened.detail.empty() ? where : where + ", " + opened.detail);
    // A handle is a number of the handle table, never an address: a stale or
    // made-up one is looked up and refused, not followed.
    return reinterpret_cast<TARKEL_HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr): no pointer to optimise
}

int Close(TARKEL_HANDLE h) {
    using namespace tarkel::devlib;
    const std::shared_ptr<OpenPort> port = HandleTable::Global().Take(ValueOf(h));
    if (!port) {
        TraceEvent("-", "CLOSE", TARKEL_ERR_HANDLE, "null, unknown or closed handle");
        return TARKEL_ERR_HANDLE;
    }
    // Wake a call waiting on the line, then wait for it to leave before the
    // port (and its lock on the device) is released.
    port->line->Interrupt();
    {
        std::lock_guard lock(port->callMutex);
        port->line.reset();
    }
    TraceEvent(port->name, "CLOSE", TARKEL_OK, "");
    return TARKEL_OK;
}

}  // namespace

extern "C" {

TARKEL_API int TARKEL_CALL Tarkel_setlog(int enable, const char* folder) {
    return Guarded<int>(TARKEL_ERR_PARAM, [&] {
        auto& log = tarkel::devlib::TraceLog::Global();
        if (!enable) {
            log.Disable();
            return TARKEL_OK;
        }
        return folder != nullptr && log.Enable(folder) ? TARKEL_OK : TARKEL_ERR_PARAM;
    });
}

TARKEL_API int TARKEL_CALL Tarkel_SetTraceHandler(TarkelTraceHandler handler, void* context) {
    return Guarded<int>(TARKEL_ERR_PARAM, [&] { return tarkel::devlib::trace_hook::Install(handler, context); });
}

TARKEL_API TARKEL_HANDLE TARKEL_CALL Tarkel_CommOpen(const char* port) {
    return Tarkel_CommOpenWithBaud(port, TARKEL_DEFAULT_BAUD);
}

TARKEL_API TARKEL_HANDLE TARKEL_CALL Tarkel_CommOpenWithBaud(const char* port, int baud) {
    if (tarkel::devlib::trace_hook::InsideHandler()) {
        tarkel::devlib::RememberOpenFailure(TARKEL_OPEN_REENTRANT, "called from inside a trace handler");
        return nullptr;
    }
    return Guarded<TARKEL_HANDLE>(nullptr, [&] {
        try {
            return Open(port, baud);
        } catch (...) {
            tarkel::devlib::RememberOpenFailure(TARKEL_OPEN_FAILED, "out of memory");
            throw;
        }
    });
}

TARKEL_API int TARKEL_CALL Tarkel_GetOpenError(char* text, int size, int* osError) {
    const tarkel::devlib::OpenError& last = tarkel::devlib::LastOpenError();
    tarkel::devlib::CopyReason(last.text, text, size);
    if (osError != nullptr) *osError = last.osError;
    return last.code;
}

TARKEL_API int TARKEL_CALL Tarkel_CommClose(TARKEL_HANDLE h) {
    return Guarded<int>(TARKEL_ERR_HANDLE, [&] { return Close(h); });
}

TARKEL_API int TARKEL_CALL Tarkel_Reset(TARKEL_HANDLE h, int addr, char* version, unsigned char* reply) {
    return Guarded<int>(TARKEL_ERR_PORT, [&] {
        return tarkel::devlib::RunDeviceCall(
            DeviceCall{ValueOf(h), addr, Command::Reset, {}, reply, version != nullptr},
            [&](std::span<const std::uint8_t> text) { tarkel::devlib::CopyText(text, version, TARKEL_VERSION_SIZE); });
    });
}

TARKEL_API int TARKEL_CALL Tarkel_QueryState(TARKEL_HANDLE h, int addr, StatusBlock* block, unsigned char* reply) {
    return Guarded<int>(TARKEL_ERR_PORT, [&] {
        return tarkel::devlib::RunDeviceCall(
            DeviceCall{ValueOf(h), addr, Command::QueryState, {}, reply, block != nullptr},
            [&](std::span<const std::uint8_t> status) {
                // Bytes 0..5 of the block; the reserved rest stays as the caller left it.
                tarkel::devlib::CopyBytes(status, reinterpret_cast<unsigned char*>(block), 6);
            });
    });
}

TARKEL_API int TARKEL_CALL Tarkel_MoveCard(TARKEL_HANDLE h, int addr, int position) {
    return Guarded<int>(TARKEL_ERR_PORT, [&] { return WithValue(h, addr, Command::MoveCard, position, nullptr); });
}

TARKEL_API int TARKEL_CALL Tarkel_EjectCardFront(TARKEL_HANDLE h, int addr, unsigned char* reply) {
    return Guarded<int>(TARKEL_ERR_PORT, [&] { return Simple(h, addr, Command::EjectFront, reply); });
}

TARKEL_API int TARKEL_CALL Tarkel_EjectCardOut(TARKEL_HANDLE h, int addr, unsigned char* reply) {
    return Guarded<int>(TARKEL_ERR_PORT, [&] { return Simple(h, addr, Command::EjectOut, reply); });
}

TARKEL_API int TARKEL_CALL Tarkel_CaptureCardBack(TARKEL_HANDLE h, int addr, unsigned char* reply) {
    return Guarded<int>(TARKEL_ERR_PORT, [&] { return Simple(h, addr, Command::CaptureBack, reply); });
}

TARKEL_API int TARKEL_CALL Tarkel_CaptureCardOut(TARKEL_HANDLE h, int addr, unsigned char* reply) {
    return Guarded<int>(TARKEL_ERR_PORT, [&] { return Simple(h, addr, Command::CaptureOut, reply); });
}

TARKEL_API int TARKEL_CALL Tarkel_ClearRecycleCount(TARKEL_HANDLE h, int addr, unsigned char* reply) {
    return Guarded<int>(TARKEL_ERR_PORT, [&] { return Simple(h, addr, Command::ClearRecycleCount, reply); });
}

TARKEL_API int TARKEL_CALL Tarkel_SetCardTerminationPos(TARKEL_HANDLE h, int addr, int position, unsigned char* reply) {
    return Guarded<int>(TARKEL_ERR_PORT,
                        [&] { return WithValue(h, addr, Command::SetTerminationPos, position, reply); });
}

TARKEL_API int TARKEL_CALL Tarkel_EnableWork(TARKEL_HANDLE h, int addr, int entry, unsigned char* reply) {
    return Guarded<int>(TARKEL_ERR_PORT, [&] { return WithValue(h, addr, Command::EnableWork, entry, reply); });
}

TARKEL_API int TARKEL_CALL Tarkel_ReadRecycleCount(TARKEL_HANDLE h, int addr, unsigned char* count,
                                                   unsigned char* reply) {
    return Guarded<int>(TARKEL_ERR_PORT, [&] {
        return tarkel::devlib::RunDeviceCall(
            DeviceCall{ValueOf(h), addr, Command::ReadRecycleCount, {}, reply, count != nullptr},
            [&](std::span<const std::uint8_t> payload) { *count = payload[0]; });
    });
}

TARKEL_API int TARKEL_CALL Tarkel_MacInit(TARKEL_HANDLE h, int addr, int code, int reserved, unsigned char* reply) {
    return Guarded<int>(TARKEL_ERR_PORT, [&] {
        return tarkel::devlib::RunDeviceCall(DeviceCall{ValueOf(h), addr, Command::MacInit, {code, reserved}, reply});
    });
}

// A device moved above the highest bus address could no longer be reached
// through this library, so such an address is refused before it is sent.
TARKEL_API int TARKEL_CALL Tarkel_SetMacAddr(TARKEL_HANDLE h, int addr, int newAddr, unsigned char* reply) {
    return Guarded<int>(TARKEL_ERR_PORT, [&] {
        return tarkel::devlib::RunDeviceCall(
            DeviceCall{ValueOf(h), addr, Command::SetMacAddr, {newAddr}, reply, true, tarkel::bus::kHighestAddress});
    });
}

TARKEL_API int TARKEL_CALL Tarkel_SetAutoEjectTime(TARKEL_HANDLE h, int addr, int seconds, unsigned char* reply) {
    return Guarded<int>(TARKEL_ERR_PORT, [&] { return WithValue(h, addr, Command::SetAutoEjectTime, seconds, reply); });
}

TARKEL_API int TARKEL_CALL Tarkel_ReadBarcode(TARKEL_HANDLE h, int addr, char* data, int* length,
                                              unsigned char* reply) {
    return Guarded<int>(TARKEL_ERR_PORT, [&] {
        return tarkel::devlib::RunDeviceCall(
            DeviceCall{ValueOf(h), addr, Command::ReadBarcode, {}, reply, data != nullptr},
            [&](std::span<const std::uint8_t> payload) {
                const std::size_t stored = tarkel::devlib::CopyText(payload, data, TARKEL_BARCODE_SIZE);
                if (length) *length = static_cast<int>(stored);
            });
    });
}

TARKEL_API int TARKEL_CALL Tarkel_SetBarcode(TARKEL_HANDLE h, int addr, int mode, unsigned char* reply) {
    return Guarded<int>(TARKEL_ERR_PORT, [&] { return WithValue(h, addr, Command::SetBarcode, mode, reply); });
}

}  // extern "C"
