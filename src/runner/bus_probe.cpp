/*
 * Resets bus addresses one after another and records which of them answer, with their firmware
 * texts. ProbeBus only lists the full range; ProbeAddresses does the work for both and keeps the
 * order it is given, so the answered list is ascending only if the input is.
 */
#include "bus_probe.h"

#include <cstring>

#include "bus_facts.h"
#include "connect_messages.h"
#include "device_text.h"
#include "message.h"

namespace tarkel::runner {

ProbeResult ProbeBus(TARKEL_HANDLE port, unsigned char* reply, LogFile& log) {
    std::vector<int> every(bus::kAddressCount);
    for (int address = 0; address < bus::kAddressCount; ++address) every[static_cast<std::size_t>(address)] = address;
    return ProbeAddresses(port, every, reply, log);
}

ProbeResult ProbeAddresses(TARKEL_HANDLE port, const std::vector<int>& addresses, unsigned char* reply, LogFile& log) {
    ProbeResult result;
    for (int address : addresses) {
        char version[TARKEL_VERSION_SIZE];
        // Cleared on each turn because the whole buffer is decoded, including bytes the call may
        // leave unset.
        std::memset(version, 0, sizeof version);
        if (Tarkel_Reset(port, address, version, reply) != 0) continue;
        const QByteArray text = DecodeDeviceText(version, sizeof version).toUtf8();
        result.answered.push_back(address);
        result.firmware[address] = text.toStdString();
        log.Write(FormatMessage(kDeviceConnected, address, text.constData()));
    }
    if (result.answered.empty()) log.Write(FormatMessage(kNoDeviceAnswered));
    return result;
}

}  // namespace tarkel::runner
