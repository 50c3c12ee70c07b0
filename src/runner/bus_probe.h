// The connection probe of the console's Connect, for tarkel_cycle: every bus
// address from 0 to 15 is reset in turn; each device that answers is logged
// with its firmware version ("CONNECT SUCCESS, ADDRESS: %d, VERSION: %s").
// Like Connect, the probe resets every device on the bus.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "output_files.h"
#include "tarkel_dll.h"

namespace tarkel::runner {

struct ProbeResult {
    std::vector<int> answered;            // ascending
    std::map<int, std::string> firmware;  // escaped device text, UTF-8
};

ProbeResult ProbeBus(TARKEL_HANDLE port, unsigned char* reply, LogFile& log);
// The same probe on the given addresses only (as after the port came back).
ProbeResult ProbeAddresses(TARKEL_HANDLE port, const std::vector<int>& addresses, unsigned char* reply, LogFile& log);

}  // namespace tarkel::runner
