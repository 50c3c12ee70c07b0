#include "ports.h"

#include <cstring>
#include <string_view>

#include "port_names.h"
#include "port_url.h"

#if defined(_WIN32)
#include <fstream>
#include <sstream>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarkel::devlib {
namespace {

constexpr std::size_t kMaxNameLength = 4096;

#if defined(_WIN32)

// The URL the user's port map file gives COM<n>, if any.
std::optional<std::string> MappedUrl(unsigned n) {
    const std::string file = bus::PortMapFile();
    if (file.empty()) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return bus::MappedPortUrl(text.str(), n);
}

std::optional<std::string> ResolveNative(std::string_view name) {
    constexpr std::string_view devicePrefix = "\\\\.\\";
    if (name.starts_with(devicePrefix) && name.size() > devicePrefix.size()) return std::string(name);
    if (auto n = bus::ParseComName(name)) {
        if (auto url = MappedUrl(*n)) return url;
        return std::string(devicePrefix) + "COM" + std::to_string(*n);
    }
    return std::nullopt;
}

#else

bool Exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;  // a dangling link still names the port
}

// The target of a link whose text is a network port URL: such a COMn entry
// leads to a device server, not to a file.
std::optional<std::string> UrlTarget(const std::string& link) {
    char target[kMaxNameLength + 1];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return std::nullopt;
    const std::string text(target, static_cast<std::size_t>(length));
    if (!bus::LooksLikePortUrl(text)) return std::nullopt;
    return text;
}

std::optional<std::string> ResolveNative(std::string_view name) {
    if (name.front() == '/') return std::string(name);
    const auto n = bus::ParseComName(name);
    if (!n) return std::nullopt;
    if (const std::string dir = bus::PortDirectory(); !dir.empty()) {
        std::string link = bus::PortLinkPath(dir, *n);
        if (auto url = UrlTarget(link)) return url;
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
    const std::string_view text(name, length);
    if (bus::LooksLikePortUrl(text)) return std::string(text);
    return ResolveNative(text);
}

}  // namespace tarkel::devlib
