#include "ports.h"

#include <cstring>
#include <string_view>

#include "port_names.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace tarkel::devlib {
namespace {

constexpr std::size_t kMaxNameLength = 4096;

#if defined(_WIN32)

std::optional<std::string> ResolveNative(std::string_view name) {
    constexpr std::string_view devicePrefix = "\\\\.\\";
    if (name.starts_with(devicePrefix) && name.size() > devicePrefix.size()) return std::string(name);
    if (auto n = bus::ParseComName(name)) return std::string(devicePrefix) + "COM" + std::to_string(*n);
    return std::nullopt;
}

#else

bool Exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;  // a dangling link still names the port
}

std::optional<std::string> ResolveNative(std::string_view name) {
    if (name.front() == '/') return std::string(name);
    const auto n = bus::ParseComName(name);
    if (!n) return std::nullopt;
    if (const std::string dir = bus::PortDirectory(); !dir.empty()) {
        std::string link = bus::PortLinkPath(dir, *n);
        if (Exists(link)) return link;
    }
    return "/dev/ttyS" + std::to_string(*n - 1);
}

#endif

}  // namespace

std::optional<std::string> ResolvePortPath(const char* name) {
    if (name == nullptr) return std::nullopt;
    const std::size_t length = ::strnlen(name, kMaxNameLength + 1);
    if (length == 0 || length > kMaxNameLength) return std::nullopt;
    return ResolveNative(std::string_view(name, length));
}

}  // namespace tarkel::devlib
