// The operations the runner keeps statistics for: the status query every pass
// makes, and the four card operations of the cycle test in the order the
// engine runs them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "cycle_host.h"

namespace tarkel::runner {

enum class Operation { Query, Scan, Front, Eject, Retain };
inline constexpr int kOperationCount = 5;

struct OperationInfo {
    Operation operation;
    const char* name;        // on the command line and in the reports
    cycle::DeviceCall call;  // what the engine reports for it
    int row;                 // the engine's option row (box 1063 + 8r); -1: always done
};

// In report order: query, scan, front, eject, retain.
const std::array<OperationInfo, kOperationCount>& AllOperations();
const OperationInfo& Info(Operation operation);
inline int Index(Operation operation) { return static_cast<int>(operation); }

// "scan", "front", "eject", "retain", "query"; nullopt for anything else.
std::optional<Operation> OperationByName(std::string_view name);
Operation OperationOfCall(cycle::DeviceCall call);

}  // namespace tarkel::runner
