// The path every device function of the C interface takes: argument checks,
// handle lookup, one transaction under the handle's lock, out-data, trace.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>

#include "handle_table.h"
#include "protocol/commands.h"

namespace tarkel::devlib {

// Receives the OK payload (after the status byte) while the handle's lock is held.
using PayloadSink = std::function<void(std::span<const std::uint8_t>)>;

struct DeviceCall {
    HandleValue handle = 0;
    int address = 0;  // only the low 8 bits count
    proto::Command command{};
    std::initializer_list<int> values;  // request data, each 0..maxValue
    unsigned char* reply = nullptr;     // may be null
    bool outputsGiven = true;           // false: a required out pointer is null
    int maxValue = 0xFF;                // largest value the request may carry
};

int RunDeviceCall(const DeviceCall& call, const PayloadSink& onOk = {});

}  // namespace tarkel::devlib
