/*
 * Keeps one constant table that ties an operation to its name, device call and option row; Info
 * goes straight to an entry by enum value, while the lookups by name and by call search from the
 * top.
 */
#include "run_operations.h"

namespace tarkel::runner {
namespace {

using cycle::DeviceCall;

// The entries must stay in the order of the Operation enumerators, because Info uses the enum
// value as the index.
constexpr std::array<OperationInfo, kOperationCount> kOperations{{
    {Operation::Query, "query", DeviceCall::QueryState, -1},
    {Operation::Scan, "scan", DeviceCall::ReadBarcode, 0},
    {Operation::Front, "front", DeviceCall::EjectCardFront, 1},
    {Operation::Eject, "eject", DeviceCall::EjectCardOut, 2},
    {Operation::Retain, "retain", DeviceCall::CaptureCardOut, 3},
}};

}  // namespace

const std::array<OperationInfo, kOperationCount>& AllOperations() { return kOperations; }

const OperationInfo& Info(Operation operation) { return kOperations[static_cast<std::size_t>(Index(operation))]; }

std::optional<Operation> OperationByName(std::string_view name) {
    for (const OperationInfo& info : kOperations)
        if (name == info.name) return info.operation;
    return std::nullopt;
}

Operation OperationOfCall(cycle::DeviceCall call) {
    for (const OperationInfo& info : kOperations)
        if (info.call == call) return info.operation;
    return Operation::Query;  // unreachable: every call the engine makes is in the table
}

}  // namespace tarkel::runner
