/*
 * Keeps the call results of a run in a fixed table indexed by address and operation. A call goes
 * into one cell, and totals are worked out afresh over all addresses at each request.
 */
#include "run_statistics.h"

namespace tarkel::runner {

void RunStatistics::Record(Operation operation, int address, int result, std::chrono::microseconds elapsed,
                           const CallMoment& moment) {
    // A call from outside the address range is dropped and so appears in no total. At has no such
    // check: its caller must pass a valid address.
    if (address < 0 || address >= bus::kAddressCount) return;
    table_[static_cast<std::size_t>(address)][cycle::IndexOf(operation)].Add(address, result, elapsed,
                                                                                              moment);
}

const CallStats& RunStatistics::At(int address, Operation operation) const {
    return table_[static_cast<std::size_t>(address)][cycle::IndexOf(operation)];
}

CallStats RunStatistics::Total(Operation operation) const {
    CallStats total;
    for (int address = 0; address < bus::kAddressCount; ++address) total.Merge(At(address, operation));
    return total;
}

RunStatistics::Counts RunStatistics::CountsOf(Operation operation) const {
    Counts counts;
    for (int address = 0; address < bus::kAddressCount; ++address) {
        counts.attempts += At(address, operation).Attempts();
        counts.successes += At(address, operation).Successes();
    }
    return counts;
}

}  // namespace tarkel::runner
