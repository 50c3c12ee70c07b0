#include "serial_devices.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <utility>

#include "port_names.h"

namespace tarkel::ports {
namespace {

namespace fs = std::filesystem;

// The device number of the character device `path` leads to.
std::optional<dev_t> DeviceNumber(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
    return st.st_rdev;
}

// The first line of a small sysfs file, without trailing blanks; empty when unreadable.
std::string ReadValue(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

bool IsWithin(const fs::path& path, const fs::path& root) {
    const auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end() && path != root;
}

// The driver of a tty: the first one met walking up from its device. The
// serial core's own port devices (bus "serial-base") are passed over: their
// drivers are the same for every port and say nothing about the hardware.
std::string DriverOf(const fs::path& device, const fs::path& sys) {
    for (fs::path dir = device; IsWithin(dir, sys); dir = dir.parent_path()) {
        std::error_code error;
        const fs::path driver = fs::read_symlink(dir / "driver", error);  // .../bus/<bus>/drivers/<driver>
        if (error) continue;
        if (driver.parent_path().parent_path().filename() == "serial-base") continue;
        return driver.filename().string();
    }
    return {};
}

// The USB device a tty belongs to: the nearest directory above it that
// carries a vendor and a product number.
void FindUsb(const fs::path& device, const fs::path& sys, SerialDevice& serial) {
    for (fs::path dir = device; IsWithin(dir, sys); dir = dir.parent_path()) {
        const std::string vendor = ReadValue(dir / "idVendor");
        const std::string product = ReadValue(dir / "idProduct");
        if (vendor.empty() || product.empty()) continue;
        serial.usbId = vendor;
        serial.usbId.append(":").append(product);
        for (const char* file : {"manufacturer", "product"}) {
            const std::string text = ReadValue(dir / file);
            if (text.empty()) continue;
            serial.usbProduct += (serial.usbProduct.empty() ? "" : " ") + text;
        }
        return;
    }
}

// "ttyS10" as ("ttyS", 10), so that ttyS2 comes before ttyS10.
std::pair<std::string, unsigned long> NaturalKey(const std::string& name) {
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    const std::string number = name.substr(digits);
    return {name.substr(0, digits), number.empty() || number.size() > 9 ? 0 : std::stoul(number)};
}

// Names in `folder` whose links lead to a character device, by device number.
std::multimap<dev_t, std::string> NamesByDevice(const fs::path& folder) {
    std::multimap<dev_t, std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (const auto number = DeviceNumber(entry.path())) names.emplace(*number, entry.path().filename().string());
    }
    return names;
}

std::vector<std::string> NamesOf(const std::multimap<dev_t, std::string>& names, std::optional<dev_t> number) {
    std::vector<std::string> found;
    if (!number) return found;
    const auto [first, last] = names.equal_range(*number);
    for (auto it = first; it != last; ++it) found.push_back(it->second);
    std::sort(found.begin(), found.end());
    return found;
}

// A tty of the serial core whose port type is 0 (PORT_UNKNOWN) has no UART
// behind it: the kernel keeps such ttyS entries for ports that may exist.
bool NoUartFitted(const fs::path& classEntry) { return ReadValue(classEntry / "type") == "0"; }

}  // namespace

bool IsCharacterDevice(const fs::path& path) { return DeviceNumber(path).has_value(); }

std::optional<fs::path> StableNameOf(const SystemRoots& roots, const fs::path& path) {
    const fs::path byIdFolder = roots.dev / "serial" / "by-id";
    const std::vector<std::string> names = NamesOf(NamesByDevice(byIdFolder), DeviceNumber(path));
    if (names.empty()) return std::nullopt;
    return byIdFolder / names.front();
}

SerialInventory ListSerialDevices(const SystemRoots& roots) {
    SerialInventory inventory;
    std::error_code error;
    const fs::path sys = fs::weakly_canonical(roots.sys, error);
    const auto byId = NamesByDevice(roots.dev / "serial" / "by-id");
    std::vector<std::optional<dev_t>> numbers;

    for (const fs::directory_entry& entry : fs::directory_iterator(roots.sys / "class" / "tty", error)) {
        std::error_code noDevice;
        const fs::path device = fs::canonical(entry.path() / "device", noDevice);
        if (noDevice || NoUartFitted(entry.path())) continue;  // virtual terminals, consoles, empty ttyS slots
        SerialDevice serial;
        serial.name = entry.path().filename().string();
        serial.node = roots.dev / serial.name;
        serial.driver = DriverOf(device, sys);
        FindUsb(device, sys, serial);
        inventory.devices.push_back(std::move(serial));
    }
    std::sort(inventory.devices.begin(), inventory.devices.end(),
              [](const SerialDevice& a, const SerialDevice& b) { return NaturalKey(a.name) < NaturalKey(b.name); });
    for (SerialDevice& serial : inventory.devices) {
        numbers.push_back(DeviceNumber(serial.node));
        serial.byId = NamesOf(byId, numbers.back());
    }

    inventory.rule = bus::ComRuleOf(roots.portDir.string(), roots.legacyNames);
    if (inventory.rule == bus::ComRule::None) return inventory;
    if (inventory.rule == bus::ComRule::LegacyNames) {
        for (unsigned n = 1; n <= bus::kLastConsolePort; ++n) {
            const fs::path legacy = bus::LegacyPortPath(n, roots.dev.string());
            for (SerialDevice& serial : inventory.devices)
                if (serial.node == legacy) serial.comLinks.push_back("COM" + std::to_string(n));
        }
        return inventory;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(roots.portDir, error)) {
        const auto number = bus::ParseComName(entry.path().filename().string());
        std::error_code notLink;
        const fs::path target = fs::read_symlink(entry.path(), notLink);
        if (!number || notLink) continue;
        ComLink link{*number, target, false, false};
        if (const auto leadsTo = DeviceNumber(entry.path())) {
            link.characterDevice = true;
            for (std::size_t i = 0; i < inventory.devices.size(); ++i) {
                if (numbers[i] != leadsTo) continue;
                inventory.devices[i].comLinks.push_back("COM" + std::to_string(*number));
                link.listed = true;
            }
        }
        inventory.links.push_back(std::move(link));
    }
    std::sort(inventory.links.begin(), inventory.links.end(),
              [](const ComLink& a, const ComLink& b) { return a.number < b.number; });
    for (SerialDevice& serial : inventory.devices) {
        std::sort(serial.comLinks.begin(), serial.comLinks.end(),
                  [](const std::string& a, const std::string& b) { return NaturalKey(a) < NaturalKey(b); });
    }
    return inventory;
}

}  // namespace tarkel::ports
