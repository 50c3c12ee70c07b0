/*
 * Carries one device request from argument check to trace. RunDeviceCall checks the arguments,
 * finds the port by its handle, runs a single transaction under that port's callMutex and fills
 * the caller's buffers before the lock is released. Each way out goes through Finish, which writes
 * the log line if logging is on and hands a record to the trace hook if a handler is active.
 * CallTrace and Transaction gather what those two report, so early refusals are traced as well.
 */
#include "device_call.h"

#include <vector>

#include "bus_facts.h"
#include "out_data.h"
#include "protocol/received_segments.h"
#include "tarkel_dll.h"
#include "trace_format.h"
#include "trace_hook.h"
#include "trace_log.h"
#include "transaction.h"

namespace tarkel::devlib {
namespace {

// The address is judged by its low 8 bits, so 0x105 counts as 5. Values are range-checked before
// the cast to a byte, which would otherwise turn 256 into 0 without notice. On false, `data` may
// already hold the values before the bad one and must not be sent.
bool ArgumentsValid(const DeviceCall& call, std::vector<std::uint8_t>* data) {
    if (!call.outputsGiven || (call.address & 0xFF) > bus::kHighestAddress) return false;
    for (int value : call.values) {
        if (value < 0 || value > call.maxValue) return false;
        data->push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

long long Micros(Clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); }

// The public segment kinds are the codec's.
using proto::SegmentKind;
// DeliverRecord casts the codec's kind straight to the public number, so a mismatch has to stop
// the build rather than mislabel bytes for a handler.
static_assert(TARKEL_SEGMENT_ECHO == static_cast<int>(SegmentKind::Echo));
static_assert(TARKEL_SEGMENT_NOISE == static_cast<int>(SegmentKind::Noise));
static_assert(TARKEL_SEGMENT_ANSWER == static_cast<int>(SegmentKind::Answer));
static_assert(TARKEL_SEGMENT_BAD_CHECKSUM == static_cast<int>(SegmentKind::BadChecksum));
static_assert(TARKEL_SEGMENT_WRONG_ADDRESS == static_cast<int>(SegmentKind::WrongAddress));
static_assert(TARKEL_SEGMENT_WRONG_SEQUENCE == static_cast<int>(SegmentKind::WrongSequence));
static_assert(TARKEL_SEGMENT_WRONG_COMMAND == static_cast<int>(SegmentKind::WrongCommand));
static_assert(TARKEL_SEGMENT_BAD_DATA == static_cast<int>(SegmentKind::BadShape));
static_assert(TARKEL_SEGMENT_INCOMPLETE == static_cast<int>(SegmentKind::Incomplete));
static_assert(TARKEL_SEGMENT_SURPLUS == static_cast<int>(SegmentKind::Surplus));
static_assert(proto::kLastSegmentKind == TARKEL_SEGMENT_SURPLUS);

// The record of tarkel_trace.h, built only while a handler is installed.
// The call's wall-clock start is taken back from now by the time it took, so
// a call pays no clock read for the hook while it is off.
void DeliverRecord(const CallTrace& trace, const proto::CommandInfo& info, const Transaction& t,
                   Clock::time_point started) {
    const Clock::duration took = Clock::now() - started;
    const auto wallStart = std::chrono::system_clock::now() - took;
    // The record only borrows its pointers: these two strings, the segments vector and the buffers
    // of `trace` and `t` all have to live until Deliver returns.
    const std::string port(trace.port);
    const std::string resultName = bus::ResultName(trace.result);

    TarkelTraceRecord record{};
    record.size = sizeof record;
    record.address = trace.address;
    record.wallTimeMicros = Micros(wallStart.time_since_epoch());
    record.durationMicros = Micros(took);
    record.port = port.c_str();
    record.command = proto::ToByte(info.command);
    record.sequence = trace.sequence;
    record.commandName = info.name;
    // When nothing was sent, as after a refused argument, the request stays null with length 0
    // from the zeroed record.
    if (!trace.sent.empty()) {
        record.request = trace.sent.data();
        record.requestLength = static_cast<unsigned>(trace.sent.size());
    }
    record.received = t.received.data();
    record.receivedLength = static_cast<unsigned>(t.received.size());
    // Without an answer both fields stay 0, so offset 0 alone does not mean an answer at the
    // start; the length tells.
    if (t.answer) {
        record.answerOffset = static_cast<unsigned>(t.answerOffset);
        record.answerLength = static_cast<unsigned>(t.answerBytes.size());
    }
    record.result = trace.result;
    record.resultName = resultName.c_str();
    // What every received byte was, by the rules the receive loop applied.
    std::vector<TarkelTraceSegment> segments;
    if (!t.received.empty()) {
        std::optional<proto::AnswerSpan> answer;
        if (t.answer) answer = proto::AnswerSpan{t.answerOffset, t.answerBytes.size()};
        const proto::ExpectedAnswer expected{static_cast<std::uint8_t>(trace.address & 0xFF), t.sequence,
                                             proto::ToByte(info.command)};
        for (const proto::Segment& s : proto::SegmentReceived(t.request, t.received, answer, expected))
            segments.push_back({s.offset, s.length, static_cast<int>(s.kind)});
        record.segments = segments.data();
        record.segmentCount = static_cast<unsigned>(segments.size());
    }
    trace_hook::Deliver(record);
}

// The end of every device call: the trace log line and the hook's record.
int Finish(CallTrace& trace, const proto::CommandInfo& info, const Transaction& t, Clock::time_point started) {
    // Runs after the port's lock is released, so a slow log write or handler does not hold up
    // other calls on the port. The log's duration is measured only when logging is on; the record
    // measures its own.
    TraceLog& log = TraceLog::Global();
    if (log.Enabled()) {
        trace.duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
        log.Write(LocalNow().time + " " + FormatCall(trace));
    }
    if (trace_hook::Active()) DeliverRecord(trace, info, t, started);
    return trace.result;
}

}  // namespace

int RunDeviceCall(const DeviceCall& call, const PayloadSink& onOk) {
    const Clock::time_point started = Clock::now();
    // The result is dereferenced unchecked: a command missing from the codec's table must not get
    // here.
    const proto::CommandInfo& info = *proto::FindCommand(proto::ToByte(call.command));
    CallTrace trace;
    trace.port = "-";
    trace.address = call.address & 0xFF;
    trace.command = info.name;

    Transaction t;
    std::vector<std::uint8_t> data;
    // Arguments are checked before the handle, so a call wrong in both reports TARKEL_ERR_PARAM.
    if (!ArgumentsValid(call, &data)) {
        trace.result = TARKEL_ERR_PARAM;
        trace.note = "argument out of range or null buffer";
        return Finish(trace, info, t, started);
    }
    // The reference keeps the port alive even if another thread closes the handle now.
    const std::shared_ptr<OpenPort> port = HandleTable::Global().Find(call.handle);
    if (!port) {
        trace.result = TARKEL_ERR_HANDLE;
        trace.note = "null, unknown or closed handle";
        return Finish(trace, info, t, started);
    }
    trace.port = port->name;

    {
        std::lock_guard lock(port->callMutex);
        // Checked only under the lock, because closing a handle resets the line under the same
        // mutex. The port found above may have lost its line while this call waited.
        if (!port->line) {
            t.result = TARKEL_ERR_PORT_GONE;
            t.note = "handle closed while the call waited";
        } else {
            t = RunTransaction(*port, static_cast<std::uint8_t>(trace.address), info, data);
            // The raw reply is copied for any answer, even when the result is not OK; the sink
            // below runs only on OK.
            if (call.reply && t.answer) CopyBytes(t.answerBytes, call.reply, TARKEL_REPLY_SIZE);
            // An OK result must come with an answer holding at least the status byte, which
            // subspan(1) drops: three data bytes give a payload of two.
            if (onOk && t.result == TARKEL_OK) onOk(std::span(t.answer->data).subspan(1));
        }
    }
    // An empty request means the transaction sent nothing, for instance because the handle was
    // closed first; the trace then keeps its defaults.
    if (!t.request.empty()) {
        trace.sequence = t.sequence;
        trace.sent = t.request;
        trace.received = t.received;
        trace.discarded = t.discarded;
    }
    trace.result = t.result;
    trace.note = t.note;
    return Finish(trace, info, t, started);
}

}  // namespace tarkel::devlib
