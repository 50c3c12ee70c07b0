/*
 * Supplies the table that drives the four card operations, each row joining a row number, two
 * counters, a DeviceCall tag, a library call and its messages. The adapters above the table share
 * one signature, so the rows can be run alike.
 */
#include "cycle_operations.h"

#include <cstring>

#include "cycle_messages.h"

namespace tarkel::cycle {
namespace {

int ReadBarcode(TARKEL_HANDLE port, int address, WorkerData& data, unsigned char* reply) {
    // The buffer outlives a single visit, so it is emptied first; otherwise an old barcode could
    // remain after a failed read.
    std::memset(data.barcode, 0, sizeof data.barcode);
    return Tarkel_ReadBarcode(port, address, data.barcode, &data.barcodeLength, reply);
}

int EjectCardFront(TARKEL_HANDLE port, int address, WorkerData&, unsigned char* reply) {
    return Tarkel_EjectCardFront(port, address, reply);
}

int EjectCardOut(TARKEL_HANDLE port, int address, WorkerData&, unsigned char* reply) {
    return Tarkel_EjectCardOut(port, address, reply);
}

// Retaining a card uses Tarkel_CaptureCardOut, not the similarly named Tarkel_CaptureCardBack.
int CaptureCardOut(TARKEL_HANDLE port, int address, WorkerData&, unsigned char* reply) {
    return Tarkel_CaptureCardOut(port, address, reply);
}

}  // namespace

using namespace messages;

// The first value sets the control identifiers, so it must match the dialog's layout: row 2
// (eject) has option box 1063 + 16 = 1079 and fields 1081, 1083 and 1085.
const std::array<Operation, 4> kOperations{{
    {0, &TestCounters::scanTotal, &TestCounters::scanSuccess, DeviceCall::ReadBarcode, &ReadBarcode,
     kScanFailed, kScanSucceeded, true},
    {1, &TestCounters::frontTotal, &TestCounters::frontSuccess, DeviceCall::EjectCardFront, &EjectCardFront,
     kFrontFailed, kFrontSucceeded, false},
    {2, &TestCounters::ejectTotal, &TestCounters::ejectSuccess, DeviceCall::EjectCardOut, &EjectCardOut,
     kEjectFailed, kEjectSucceeded, false},
    {3, &TestCounters::retainTotal, &TestCounters::retainSuccess, DeviceCall::CaptureCardOut, &CaptureCardOut,
     kRetainFailed, kRetainSucceeded, false},
}};

}  // namespace tarkel::cycle
