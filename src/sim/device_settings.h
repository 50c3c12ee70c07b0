// The settings a dispenser keeps, and their factory values.
#pragma once

#include <cstdint>

namespace tarkel::sim {

// Where a card entering the machine stops. The values are the status-block
// characters of the setting.
enum class Termination : std::uint8_t { Read = '0', Rear = '1', Print = '2' };

// Which barcode kinds the reader decodes.
struct ReaderMode {
    bool oneD = true;
    bool qr = true;

    friend bool operator==(const ReaderMode&, const ReaderMode&) = default;
};

// Factory reset (MAC_INIT) puts back exactly these values. It keeps the bus
// address, the retain counter, the card and a machine fault as they are: the
// address so that a device does not vanish from the bus under the operator,
// the counter because it counts cards physically in the bin.
struct DeviceSettings {
    bool entryAllowed = true;
    Termination termination = Termination::Read;
    std::uint8_t autoEjectSeconds = 0;  // 0: a card at the front clamp stays there
    ReaderMode reader;

    friend bool operator==(const DeviceSettings&, const DeviceSettings&) = default;
};

}  // namespace tarkel::sim
