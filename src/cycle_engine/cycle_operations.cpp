/*
 * Binds each card operation to its counters, library call and messages, and converts operations to
 * and from their short names. The small adapter functions give the differing library calls one
 * signature, so a loop over kCardOperations can run any row through its invoke pointer. The status
 * query has a name but no row in that table.
 */
#include "cycle_operations.h"

#include <cstring>

#include "cycle_messages.h"

namespace tarkel::cycle {
namespace {

// Indexed by the enum's value, so the order must match Operation: Front is 2 and gives "front". A
// missing name would leave a null pointer at the end, which OperationByName would then compare.
constexpr std::array<const char*, kOperationCount> kOperationNames{"query", "scan", "front", "eject", "retain"};

int ReadBarcode(TARKEL_HANDLE port, int address, WorkerData& data, unsigned char* reply) {
    // Clears the whole buffer, so a failed or shorter read cannot leave text from the previous
    // card behind.
    std::memset(data.barcode, 0, sizeof data.barcode);
    return Tarkel_ReadBarcode(port, address, data.barcode, &data.barcodeLength, reply);
}

// WorkerData stays unnamed because this call returns no data; the parameter is there to fit
// OperationCall.
int EjectCardFront(TARKEL_HANDLE port, int address, WorkerData&, unsigned char* reply) {
    return Tarkel_EjectCardFront(port, address, reply);
}

int EjectCardOut(TARKEL_HANDLE port, int address, WorkerData&, unsigned char* reply) {
    return Tarkel_EjectCardOut(port, address, reply);
}

int RetainCard(TARKEL_HANDLE port, int address, WorkerData&, unsigned char* reply) {
    return Tarkel_CaptureCardOut(port, address, reply);
}

}  // namespace

const char* OperationName(Operation operation) { return kOperationNames[IndexOf(operation)]; }

// The match is exact and case-sensitive: "scan" gives Scan, while "Scan" or an empty name gives
// nullopt.
std::optional<Operation> OperationByName(std::string_view name) {
    for (Operation operation : kAllOperations)
        if (name == OperationName(operation)) return operation;
    return std::nullopt;
}

using namespace messages;

// Rows start at Scan, so a row's index is IndexOf(operation) - 1: Eject is 3 in the enum and 2
// here. The counters are member pointers, to be applied to whichever TestCounters the caller
// holds.
const std::array<CardOperation, 4> kCardOperations{{
    {Operation::Scan, &TestCounters::scanTotal, &TestCounters::scanSuccess, &ReadBarcode, kScanFailed, kScanSucceeded,
     true},
    {Operation::Front, &TestCounters::frontTotal, &TestCounters::frontSuccess, &EjectCardFront, kFrontFailed,
     kFrontSucceeded, false},
    {Operation::Eject, &TestCounters::ejectTotal, &TestCounters::ejectSuccess, &EjectCardOut, kEjectFailed,
     kEjectSucceeded, false},
    {Operation::Retain, &TestCounters::retainTotal, &TestCounters::retainSuccess, &RetainCard, kRetainFailed,
     kRetainSucceeded, false},
}};

}  // namespace tarkel::cycle
