// The four card operations of the cycle test, in the order they run, with
// their check boxes, counters, fields, library calls and messages.
#pragma once

#include <array>
#include <cstdint>

#include "cycle_host.h"
#include "globals.h"
#include "message.h"
#include "tarkel_dll.h"

namespace tarkel::cycle {

// What the worker owns for its whole run.
struct WorkerData {
    StatusBlock block{};
    char barcode[TARKEL_BARCODE_SIZE] = {};
    int barcodeLength = 0;  // handed to the library, never read
};

// Calls the operation's library function (the scan clears its data buffer first).
using OperationCall = int (*)(TARKEL_HANDLE port, int address, WorkerData& data, unsigned char* reply);

struct Operation {
    int row;  // 0 scan .. 3 retain: option box 1063 + 8r, fields 1065/1067/1069 + 8r
    std::int32_t TestCounters::*attempts;
    std::int32_t TestCounters::*successes;
    DeviceCall call;
    OperationCall invoke;
    MessagePair failed;
    MessagePair succeeded;
    bool successShowsData;  // the scan's success line carries the barcode text
};

extern const std::array<Operation, 4> kOperations;

}  // namespace tarkel::cycle
