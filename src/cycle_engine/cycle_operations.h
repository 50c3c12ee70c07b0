// What the cycle test does to a device: the status query every visit makes,
// and the four card operations, in the order they run, with their counters,
// library calls and messages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "message.h"
#include "tarkel_dll.h"

namespace tarkel::cycle {

enum class Operation { Query, Scan, Front, Eject, Retain };
inline constexpr int kOperationCount = 5;
// Query first, then the card operations in the order they run.
inline constexpr std::array<Operation, kOperationCount> kAllOperations{
    Operation::Query, Operation::Scan, Operation::Front, Operation::Eject, Operation::Retain};

inline constexpr std::size_t IndexOf(Operation operation) { return static_cast<std::size_t>(operation); }
// "query", "scan", "front", "eject", "retain".
const char* OperationName(Operation operation);
// The operation of one of those names; nullopt for anything else.
std::optional<Operation> OperationByName(std::string_view name);

// The test's counters, in this order.
struct TestCounters {
    std::int32_t scanTotal = 0;
    std::int32_t scanSuccess = 0;
    std::int32_t frontTotal = 0;
    std::int32_t frontSuccess = 0;
    std::int32_t ejectTotal = 0;
    std::int32_t ejectSuccess = 0;
    std::int32_t retainTotal = 0;
    std::int32_t retainSuccess = 0;
};

// What the worker owns for its whole run.
struct WorkerData {
    StatusBlock block{};
    char barcode[TARKEL_BARCODE_SIZE] = {};
    int barcodeLength = 0;  // handed to the library, never read
};

// Calls the operation's library function (the scan clears its data buffer first).
using OperationCall = int (*)(TARKEL_HANDLE port, int address, WorkerData& data, unsigned char* reply);

struct CardOperation {
    Operation operation;
    std::int32_t TestCounters::*attempts;
    std::int32_t TestCounters::*successes;
    OperationCall invoke;
    MessagePair failed;
    MessagePair succeeded;
    bool successShowsData;  // the scan's success line carries the barcode text
};

// Scan, front, eject, retain.
extern const std::array<CardOperation, 4> kCardOperations;

}  // namespace tarkel::cycle
