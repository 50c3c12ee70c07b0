/*
 * Carries out the list, link and unlink commands on the file system and hands back text with an
 * exit status; printing is left to the caller. The list is an inventory from ListSerialDevices
 * laid out as a rule line, a table and the links the table has no row for. Linking and unlinking
 * first test the name, the port directory and what already stands at the link's path, and change
 * something only once those tests pass. Failures of the changing steps arrive as std::error_code
 * and become kExitSystem, while refused input becomes kExitRefused.
 */
#include "port_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <sstream>

#include "bus_facts.h"
#include "port_names.h"
#include "port_url.h"

namespace tarkel::ports {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoPortDirectory =
    "no port directory: set TARKEL_PORT_DIR (or XDG_RUNTIME_DIR or HOME), or give --port-dir";

// The columns of the device table, in order.
struct Column {
    const char* heading;
    std::string (*cell)(const SerialDevice& device);
};

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
    return text;
}

// Heading and cell stand side by side, so moving an entry moves the whole column; a new entry
// needs the array size raised with it.
constexpr std::array<Column, 6> kColumns{{
    {"DEVICE", [](const SerialDevice& d) { return d.node.string(); }},
    {"PORT", [](const SerialDevice& d) { return Joined(d.comLinks); }},
    {"DRIVER", [](const SerialDevice& d) { return d.driver; }},
    {"USB", [](const SerialDevice& d) { return d.usbId; }},
    {"PRODUCT", [](const SerialDevice& d) { return d.usbProduct; }},
    {"BY-ID", [](const SerialDevice& d) { return Joined(d.byId); }},
}};

std::string DeviceTable(const std::vector<SerialDevice>& devices) {
    std::vector<std::array<std::string, kColumns.size()>> rows(1);
    for (std::size_t c = 0; c < kColumns.size(); ++c) rows[0][c] = kColumns[c].heading;
    for (const SerialDevice& device : devices) {
        auto& row = rows.emplace_back();
        for (std::size_t c = 0; c < kColumns.size(); ++c) {
            row[c] = kColumns[c].cell(device);
            if (row[c].empty()) row[c] = "-";
        }
    }
    std::array<std::size_t, kColumns.size()> widths{};
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Pads to the widest cell plus 2 blanks: in a column 9 wide, 'COM3' gets 9 - 4 + 2 =
            // 7. The widths are maxima over the same rows, so the subtraction can't go below zero.
            // The last column gets no padding.
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

std::string LinkLine(const ComLink& link) {
    const std::string head =
        "COM" + std::to_string(link.number) + " -> " + bus::RedactedPortName(link.target.string()) + ": ";
    // Tested before characterDevice, since a URL has no device file behind it and would otherwise
    // be reported as unplugged.
    if (bus::LooksLikePortUrl(link.target.string())) {
        const bus::Parsed<bus::PortUrl> url = bus::ParsePortUrl(link.target.string());
        return head + (url.Ok() ? "network port\n" : "not a network port: " + url.error + "\n");
    }
    if (!link.characterDevice) return head + "leads to no device (unplugged?)\n";
    return head + "not one of the serial devices above\n";
}

std::string ErrorText(const std::error_code& error) { return error.message(); }

// n of a name the console offers, COM1 to COM30.
std::optional<unsigned> ConsolePortNumber(std::string_view name) {
    const auto number = bus::ParseComName(name);
    if (!number || *number > bus::kLastConsolePort) return std::nullopt;
    return number;
}

// The name is redacted because swapped operands can put a network URL in its place, and that URL
// may hold a password.
Outcome BadName(std::string_view name) {
    return {kExitRefused, "'" + bus::RedactedPortName(name) + "' is not a port name from COM1 to COM" +
                              std::to_string(bus::kLastConsolePort)};
}

// How to make a COMn open when none does; the legacy port named once it is chosen.
std::string WaysToAPort(const SystemRoots& roots) {
    return std::string(roots.portDir.empty() ? "set TARKEL_PORT_DIR and make one" : "make one") +
           " with: tarkel_ports link COMn DEVICE, or set " + bus::kLegacyPortsVariable +
           "=1 for COMn = " + (roots.dev / "ttyS<n-1>").string();
}

// The first line of the list: which rule names COMn (bus::ComRule).
std::string RuleLine(const SystemRoots& roots, bus::ComRule rule) {
    const std::string legacy = (roots.dev / "ttyS<n-1>").string();
    switch (rule) {
        case bus::ComRule::PortDirectory: return "Port directory: " + roots.portDir.string();
        case bus::ComRule::LegacyNames:
            return "Port names: COMn is " + legacy + " (" + bus::kLegacyPortsVariable +
                   "=1 chose the legacy names); no port directory is read";
        // Leaves the switch for the text below, which tells an unset port directory (none) from
        // one that is set but not there (missing).
        case bus::ComRule::None: break;
    }
    return "Port directory: " + (roots.portDir.empty() ? std::string("none") : roots.portDir.string() + " (missing)") +
           ": no COMn opens; " + WaysToAPort(roots);
}

}  // namespace

Outcome ListPorts(const SystemRoots& roots) {
    const SerialInventory inventory = ListSerialDevices(roots);
    std::ostringstream out;
    out << RuleLine(roots, inventory.rule) << "\n";
    if (inventory.devices.empty()) {
        out << "No serial devices found.\n";
    } else {
        out << DeviceTable(inventory.devices);
    }
    for (const ComLink& link : inventory.links) {
        if (!link.listed) out << LinkLine(link);
    }
    return {kExitDone, out.str()};
}

Outcome LinkPort(const SystemRoots& roots, std::string_view name, const fs::path& target, bool replace) {
    const auto number = ConsolePortNumber(name);
    if (!number) return BadName(name);
    if (roots.portDir.empty()) return {kExitRefused, kNoPortDirectory};

    // A network port is stored as its URL, the link's text: the library reads
    // it back with readlink, there is no file behind it.
    const bool network = bus::LooksLikePortUrl(target.string());
    fs::path stored;
    std::error_code error;
    if (network) {
        const bus::Parsed<bus::PortUrl> url = bus::ParsePortUrl(target.string());
        if (!url.Ok())
            return {kExitRefused, "'" + bus::RedactedPortName(target.string()) + "' is no network port: " + url.error};
        stored = target.string();
    } else {
        // A relative link text would be resolved from the port directory, not from the folder the
        // user typed it in, so the path is made absolute. Only the text is tidied, for example
        // /dev/./ttyUSB0 to /dev/ttyUSB0; links are not resolved.
        stored = fs::absolute(target, error).lexically_normal();
        // A relative target that is a mistyped URL is named without its password.
        const std::string shown = bus::RedactedPortName(target.string());
        const std::string named = shown == target.string() ? stored.string() : shown;
        struct stat st {};
        if (::stat(stored.c_str(), &st) != 0) {
            return {kExitRefused, named + " is not a character device: " + bus::ErrorText(errno)};
        }
        if (!S_ISCHR(st.st_mode)) return {kExitRefused, named + " is not a character device"};
    }

    const std::string port = "COM" + std::to_string(*number);
    const fs::path link = bus::PortLinkPath(roots.portDir.string(), *number);
    // Looks at the link itself and not at what it leads to, so a COMn whose adapter is unplugged
    // still counts as existing and needs --replace.
    const fs::file_status existing = fs::symlink_status(link, error);
    if (fs::exists(existing)) {
        if (!fs::is_symlink(existing)) return {kExitRefused, link.string() + " is not a link; left alone"};
        if (!replace) {
            return {kExitRefused, port + " already leads to " +
                                      bus::RedactedPortName(fs::read_symlink(link, error).string()) +
                                      "; give --replace to point it elsewhere"};
        }
    }

    // Reached only after the refusals above, so a refused command creates no folder. A directory
    // that is already there is no error.
    fs::create_directories(roots.portDir, error);
    if (error) return {kExitSystem, "cannot create " + roots.portDir.string() + ": " + ErrorText(error)};
    // Made aside and renamed over the old one, so COMn never goes missing in between.
    const fs::path fresh = roots.portDir / ("." + port + ".new." + std::to_string(::getpid()));
    // Clears what an interrupted run with the same process id may have left, since create_symlink
    // fails on an existing name. Nothing to remove is no error, and create_symlink sets the code
    // anew.
    fs::remove(fresh, error);
    fs::create_symlink(stored, fresh, error);
    if (!error) fs::rename(fresh, link, error);
    if (error) {
        // A second code keeps the clean-up from overwriting the error that is reported below.
        std::error_code ignored;
        fs::remove(fresh, ignored);
        return {kExitSystem, "cannot make " + link.string() + ": " + ErrorText(error)};
    }

    std::string text = port + " -> " + stored.string();
    // The link is made all the same: it holds once the setting goes.
    const std::string unused =
        roots.legacyNames
            ? "note: " + std::string(bus::kLegacyPortsVariable) + "=1 chose the legacy names, so " + port + " opens " +
                  bus::LegacyPortPath(*number, roots.dev.string()) + ", not this link, until it is unset\n"
            : std::string();
    if (network) return {kExitDone, text + " (network port)\n" + unused};
    // Shows where the target leads at present: a by-id name adds, say, (now /dev/ttyUSB0), while
    // /dev/ttyUSB0 given directly resolves to itself and adds nothing.
    if (const fs::path device = fs::canonical(stored, error); !error && device != stored) {
        text += " (now " + device.string() + ")";
    }
    text += "\n";
    // A kernel name such as /dev/ttyUSB0 goes to whichever adapter comes first.
    const bool kernelName = (stored.parent_path() / "") == (roots.dev / "").lexically_normal();
    if (const auto stable = StableNameOf(roots, stored); kernelName && stable) {
        text += "note: " + stored.string() + " may name another adapter after re-plugging; " + stable->string() +
                " stays with this one\n";
    }
    return {kExitDone, text + unused};
}

Outcome UnlinkPort(const SystemRoots& roots, std::string_view name) {
    const auto number = ConsolePortNumber(name);
    if (!number) return BadName(name);
    if (roots.portDir.empty()) return {kExitRefused, kNoPortDirectory};
    const std::string port = "COM" + std::to_string(*number);
    const fs::path link = bus::PortLinkPath(roots.portDir.string(), *number);
    std::error_code error;
    const fs::file_status existing = fs::symlink_status(link, error);
    if (!fs::exists(existing)) return {kExitRefused, "there is no " + port + " in " + roots.portDir.string()};
    if (!fs::is_symlink(existing)) return {kExitRefused, link.string() + " is not a link; left alone"};
    // Read before the removal, as the target can't be read afterwards. A failed read does not stop
    // the removal: remove overwrites the code, so the error tested below is its own.
    const fs::path target = fs::read_symlink(link, error);
    fs::remove(link, error);
    if (error) return {kExitSystem, "cannot remove " + link.string() + ": " + ErrorText(error)};
    return {kExitDone, "removed " + port + " (it led to " + bus::RedactedPortName(target.string()) + ")\n"};
}

}  // namespace tarkel::ports
