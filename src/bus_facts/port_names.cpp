#include "port_names.h"

#include <cstdlib>
#include <filesystem>

namespace tarkel::bus {
namespace {

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<unsigned> ParseComName(std::string_view name) {
    constexpr std::string_view prefix = "com";
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 3) return std::nullopt;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(name[i]) != prefix[i]) return std::nullopt;
    }
    const std::string_view digits = name.substr(prefix.size());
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

std::string LegacyPortPath(unsigned n, const std::string& devDir) { return devDir + "/ttyS" + std::to_string(n - 1); }

ComPath RouteComPort(unsigned n, const std::string& portDirectory, const std::string& devDir) {
    std::error_code error;
    if (portDirectory.empty() || !std::filesystem::is_directory(portDirectory, error))
        return {ComRoute::LegacyDevice, LegacyPortPath(n, devDir)};
    std::string link = PortLinkPath(portDirectory, n);
    // symlink_status: a dangling link still names the port (its adapter is away).
    const bool present = std::filesystem::exists(std::filesystem::symlink_status(link, error));
    return {present ? ComRoute::Link : ComRoute::NoSuchPort, std::move(link)};
}

}  // namespace tarkel::bus
