// The statistics of a whole run: one CallStats per address and operation.
#pragma once

#include <array>

#include "bus_facts.h"
#include "call_stats.h"
#include "cycle_operations.h"

namespace tarkel::runner {

using cycle::Operation;

class RunStatistics {
public:
    void Record(Operation operation, int address, int result, std::chrono::microseconds elapsed,
                const CallMoment& moment);
    const CallStats& At(int address, Operation operation) const;
    // Every address together.
    CallStats Total(Operation operation) const;
    // Only the two counts of Total, without copying response times.
    struct Counts {
        std::uint64_t attempts = 0;
        std::uint64_t successes = 0;
    };
    Counts CountsOf(Operation operation) const;

private:
    std::array<std::array<CallStats, cycle::kOperationCount>, bus::kAddressCount> table_{};
};

}  // namespace tarkel::runner
