#include "cycle_engine.h"

#include <cstring>

#include "bus_facts.h"
#include "cycle_messages.h"
#include "device_text.h"
#include "message.h"

namespace tarkel::cycle {
namespace {

constexpr char kCardInPosition = '1';

// The counters are shown as signed 32-bit numbers; a run long enough to pass
// the largest one wraps around instead of overflowing.
void Increment(std::int32_t& counter) { counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u); }

template <class Call>
int TimedCall(CycleHost& host, Operation operation, int address, Call&& call) {
    const auto started = std::chrono::steady_clock::now();
    const int result = call();
    host.CallFinished({operation, address, result, std::chrono::steady_clock::now() - started});
    return result;
}

void QueryStatus(CycleHost& host, const CycleShared& shared, int address, WorkerData& data) {
    std::memset(&data.block, 0, sizeof data.block);
    const int result = TimedCall(host, Operation::Query, address, [&] {
        return Tarkel_QueryState(shared.port.load(), address, &data.block, shared.reply);
    });
    if (result != 0) {
        host.AppendLog(FormatMessage(messages::kQueryFailed, address));
        return;
    }
    host.AppendLog(FormatMessage(messages::kQuerySucceeded, address));
    host.ShowStatus(data.block);
}

QString SuccessLine(const CardOperation& operation, int address, const WorkerData& data) {
    if (!operation.successShowsData) return FormatMessage(operation.succeeded, address);
    const QByteArray text = DecodeDeviceText(data.barcode, sizeof data.barcode).toUtf8();
    return FormatMessage(operation.succeeded, address, text.constData());
}

void RunOperation(CycleHost& host, const CycleShared& shared, const CardOperation& operation, int address,
                  WorkerData& data) {
    std::int32_t& attempts = shared.counters.*operation.attempts;
    std::int32_t& successes = shared.counters.*operation.successes;

    Increment(attempts);
    host.AttemptStarted(operation.operation, {attempts, successes});
    const int result = TimedCall(host, operation.operation, address,
                                 [&] { return operation.invoke(shared.port.load(), address, data, shared.reply); });
    const bool succeeded = result == 0;
    if (succeeded) Increment(successes);
    host.AttemptEnded(operation.operation, {attempts, successes}, succeeded);
    host.AppendLog(succeeded ? SuccessLine(operation, address, data) : FormatMessage(operation.failed, address));
    host.Sleep(kOperationPauseMs);
}

void VisitAddress(CycleHost& host, const CycleShared& shared, int address, WorkerData& data) {
    if (!host.AddressSelected(address)) return;
    QueryStatus(host, shared, address, data);
    // Made on the block as the call left it, whether or not the query worked
    // (it is cleared before every query, so a failed one shows no card).
    if (data.block.cardInPosition != kCardInPosition) return;
    host.Sleep(kCardPauseMs);
    for (const CardOperation& operation : kCardOperations) {
        if (host.OperationSelected(operation.operation)) RunOperation(host, shared, operation, address, data);
    }
}

void RunPass(CycleHost& host, const CycleShared& shared, WorkerData& data) {
    for (int address = 0; address < bus::kAddressCount; ++address) VisitAddress(host, shared, address, data);
    host.PassFinished();
}

void EndTest(CycleHost& host, const CycleShared& shared) {
    shared.running.store(0);
    host.TestEnded();
    host.AppendLog(FormatMessage(messages::kTestStopped));
}

}  // namespace

unsigned RunCycleTest(CycleHost& host, const CycleShared& shared) {
    WorkerData data;
    // A pass, once begun, always runs to its end: the flag is looked at only
    // before the first pass and between passes.
    while (shared.running.load() != 0) {
        host.Sleep(kPassPauseMs);
        RunPass(host, shared, data);
    }
    EndTest(host, shared);
    return 0;
}

}  // namespace tarkel::cycle
