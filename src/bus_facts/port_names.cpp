/*
 * Turns a name COMn into the path it leads to, and words the message for a COMn that leads
 * nowhere. ParseComName gives the number, and RouteComPort combines it with the port directory and
 * the legacy choice, which PortDirectory and LegacyPortsChosen read from the environment. Nothing
 * is cached, so a changed variable or link counts at the next lookup. Routing looks only at the
 * status of links and folders; it opens no port.
 */
#include "port_names.h"

#include <cstdlib>
#include <filesystem>

namespace tarkel::bus {
namespace {

// A std::string must not be built from the null that getenv gives for an unset variable. Unset and
// empty come out alike, which lets PortDirectory fall through on both.
std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The link COMn is looked for as; named by its variable when no port directory is set.
std::string LookedFor(unsigned n, const std::string& portDirectory) {
    return PortLinkPath(portDirectory.empty() ? "$TARKEL_PORT_DIR" : portDirectory, n);
}

}  // namespace

std::optional<unsigned> ParseComName(std::string_view name) {
    constexpr std::string_view prefix = "com";
    // One to three digits may follow the prefix, so n stays below 1000 and the sum below cannot
    // overflow.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 3) return std::nullopt;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(name[i]) != prefix[i]) return std::nullopt;
    }
    const std::string_view digits = name.substr(prefix.size());
    // Refuses "COM03" and also COM0, so n is at least 1, as LegacyPortPath needs.
    if (digits.front() == '0') return std::nullopt;
    unsigned n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > kMaxComNumber) return std::nullopt;
    return n;
}

std::string PortDirectory() {
    if (std::string dir = EnvOrEmpty("TARKEL_PORT_DIR"); !dir.empty()) return dir;
    if (std::string runtime = EnvOrEmpty("XDG_RUNTIME_DIR"); !runtime.empty()) return runtime + "/tarkel/ports";
    if (std::string home = EnvOrEmpty("HOME"); !home.empty()) return home + "/.local/state/tarkel/ports";
    return {};
}

std::string PortLinkPath(const std::string& directory, unsigned n) { return directory + "/COM" + std::to_string(n); }

// Needs n >= 1: COM1 is ttyS0, and the unsigned n - 1 would wrap around for 0.
std::string LegacyPortPath(unsigned n, const std::string& devDir) { return devDir + "/ttyS" + std::to_string(n - 1); }

bool LegacyPortsChosen() { return EnvOrEmpty(kLegacyPortsVariable) == "1"; }

ComRule ComRuleOf(const std::string& portDirectory, bool legacyNames) {
    if (legacyNames) return ComRule::LegacyNames;
    std::error_code error;
    // With the error_code overload a failed check does not throw; it counts as no directory.
    if (portDirectory.empty() || !std::filesystem::is_directory(portDirectory, error)) return ComRule::None;
    return ComRule::PortDirectory;
}

ComPath RouteComPort(unsigned n, const std::string& portDirectory, const std::string& devDir, bool legacyNames) {
    if (legacyNames) return {ComRoute::LegacyDevice, LegacyPortPath(n, devDir)};
    std::string link = LookedFor(n, portDirectory);
    // Returns before the file system is asked, because the link here starts with the literal text
    // "$TARKEL_PORT_DIR".
    if (portDirectory.empty()) return {ComRoute::NoSuchPort, std::move(link)};
    // symlink_status: a dangling link still names the port (its adapter is away).
    std::error_code error;
    const bool present = std::filesystem::exists(std::filesystem::symlink_status(link, error));
    return {present ? ComRoute::Link : ComRoute::NoSuchPort, std::move(link)};
}

std::string NoSuchPortText(unsigned n, const std::string& portDirectory, const std::string& devDir) {
    const std::string com = "COM" + std::to_string(n);
    std::string text = "no such port: " + LookedFor(n, portDirectory) + " is missing";
    // The folder is mentioned only when one is set; ComRuleOf gives None for an empty name too.
    if (ComRuleOf(portDirectory, false) == ComRule::None && !portDirectory.empty()) text += ", and so is its folder";
    text += "; make it with: tarkel_ports link " + com + " DEVICE";
    if (portDirectory.empty()) text += " (after setting TARKEL_PORT_DIR)";
    return text + ", or set " + kLegacyPortsVariable + "=1 to open " + LegacyPortPath(n, devDir) + " as " + com;
}

}  // namespace tarkel::bus
