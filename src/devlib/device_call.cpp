#include "device_call.h"

#include <vector>

#include "bus_facts.h"
#include "out_data.h"
#include "tarkel_dll.h"
#include "trace_format.h"
#include "trace_log.h"
#include "transaction.h"

namespace tarkel::devlib {
namespace {

bool ArgumentsValid(const DeviceCall& call, std::vector<std::uint8_t>* data) {
    if (!call.outputsGiven || (call.address & 0xFF) > bus::kHighestAddress) return false;
    for (int value : call.values) {
        if (value < 0 || value > call.maxValue) return false;
        data->push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

void Trace(CallTrace& trace, Clock::time_point started) {
    TraceLog& log = TraceLog::Global();
    if (!log.Enabled()) return;
    trace.duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    log.Write(LocalNow().time + " " + FormatCall(trace));
}

}  // namespace

int RunDeviceCall(const DeviceCall& call, const PayloadSink& onOk) {
    const Clock::time_point started = Clock::now();
    const proto::CommandInfo& info = *proto::FindCommand(proto::ToByte(call.command));
    CallTrace trace;
    trace.port = "-";
    trace.address = call.address & 0xFF;
    trace.command = info.name;

    std::vector<std::uint8_t> data;
    if (!ArgumentsValid(call, &data)) {
        trace.result = TARKEL_ERR_PARAM;
        trace.note = "argument out of range or null buffer";
        Trace(trace, started);
        return trace.result;
    }
    // The reference keeps the port alive even if another thread closes the handle now.
    const std::shared_ptr<OpenPort> port = HandleTable::Global().Find(call.handle);
    if (!port) {
        trace.result = TARKEL_ERR_HANDLE;
        trace.note = "null, unknown or closed handle";
        Trace(trace, started);
        return trace.result;
    }
    trace.port = port->name;

    Transaction t;
    {
        std::lock_guard lock(port->callMutex);
        if (!port->line) {
            t.result = TARKEL_ERR_PORT_GONE;
            t.note = "handle closed while the call waited";
        } else {
            t = RunTransaction(*port, static_cast<std::uint8_t>(trace.address), info, data);
            if (call.reply && t.answer) CopyBytes(t.answerBytes, call.reply, TARKEL_REPLY_SIZE);
            if (onOk && t.result == TARKEL_OK) onOk(std::span(t.answer->data).subspan(1));
        }
    }
    if (!t.request.empty()) {
        trace.sequence = t.sequence;
        trace.sent = t.request;
        trace.received = t.received;
        trace.discarded = t.discarded;
    }
    trace.result = t.result;
    trace.note = t.note;
    Trace(trace, started);
    return t.result;
}

}  // namespace tarkel::devlib
