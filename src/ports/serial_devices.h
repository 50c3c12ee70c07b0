// The serial devices of a machine as the kernel shows them in sysfs, and the
// COMn links of the port directory that point at them. Reads files and links
// only: no port is ever opened, since opening one can toggle its control
// lines and reset the equipment behind it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "port_names.h"

namespace tarkel::ports {

// Where to look. Tests point all three at folders of their own.
struct SystemRoots {
    std::filesystem::path sys = "/sys";
    std::filesystem::path dev = "/dev";
    std::filesystem::path portDir;  // the COMn links; empty: none
    bool legacyNames = false;       // the user chose COMn = <dev>/ttyS<n-1> (bus::LegacyPortsChosen)
};

struct SerialDevice {
    std::string name;                   // "ttyUSB0"
    std::filesystem::path node;         // <dev>/ttyUSB0
    std::string driver;                 // "ftdi_sio", "cdc_acm", "serial"; empty when unknown
    std::string usbId;                  // "0403:6001"; empty for a device not on USB
    std::string usbProduct;             // "FTDI FT232R USB UART": maker and product as the device names them
    std::vector<std::string> byId;      // names in <dev>/serial/by-id that lead to the node
    std::vector<std::string> comLinks;  // "COM3", ... in the port directory that lead to the node, or
                                        // the COMn it is when the legacy names are chosen
};

// A COMn link of the port directory.
struct ComLink {
    unsigned number = 0;
    std::filesystem::path target;  // as stored in the link
    bool characterDevice = false;  // the target leads to a character device
    bool listed = false;           // ... that is one of the listed serial devices
};

struct SerialInventory {
    std::vector<SerialDevice> devices;       // in name order, ttyS2 before ttyS10
    std::vector<ComLink> links;              // every COMn link, in number order (none unless the rule is PortDirectory)
    bus::ComRule rule = bus::ComRule::None;  // which rule names COMn
};

// Serial devices: the entries of <sys>/class/tty that stand for hardware (a
// device behind them), less the legacy serial ports with no UART fitted.
SerialInventory ListSerialDevices(const SystemRoots& roots);

// True when `path` leads (through any links) to a character device.
bool IsCharacterDevice(const std::filesystem::path& path);

// The by-id name that leads to the same device as `path`, if any: the name
// that stays when an adapter comes back under another ttyUSBn.
std::optional<std::filesystem::path> StableNameOf(const SystemRoots& roots, const std::filesystem::path& path);

}  // namespace tarkel::ports
