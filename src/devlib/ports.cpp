#include "ports.h"

#include <cstring>
#include <string_view>

#include "port_names.h"
#include "port_url.h"

#if defined(_WIN32)
#  include <fstream>
#  include <sstream>
#else
#  include <unistd.h>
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

PortPath ResolveNative(std::string_view name, const std::string&) {
    constexpr std::string_view devicePrefix = "\\\\.\\";
    if (name.starts_with(devicePrefix) && name.size() > devicePrefix.size())
        return {PortPath::Status::Open, std::string(name)};
    if (auto n = bus::ParseComName(name)) {
        if (auto url = MappedUrl(*n)) return {PortPath::Status::Open, std::move(*url)};
        return {PortPath::Status::Open, std::string(devicePrefix) + "COM" + std::to_string(*n)};
    }
    return {PortPath::Status::Malformed, {}};
}

#else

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

PortPath ResolveNative(std::string_view name, const std::string& devDir) {
    if (name.front() == '/') return {PortPath::Status::Open, std::string(name)};
    const auto n = bus::ParseComName(name);
    if (!n) return {PortPath::Status::Malformed, {}};
    const std::string dir = bus::PortDirectory();
    if (!dir.empty())
        if (auto url = UrlTarget(bus::PortLinkPath(dir, *n))) return {PortPath::Status::Open, std::move(*url)};
    bus::ComPath routed = bus::RouteComPort(*n, dir, devDir);
    const auto status =
        routed.route == bus::ComRoute::NoSuchPort ? PortPath::Status::NoSuchPort : PortPath::Status::Open;
    return {status, std::move(routed.path)};
}

#endif

}  // namespace

PortPath ResolvePortPath(const char* name, const std::string& devDir) {
    if (name == nullptr) return {PortPath::Status::Malformed, {}};
    const std::size_t length = ::strnlen(name, kMaxNameLength + 1);
    if (length == 0 || length > kMaxNameLength) return {PortPath::Status::Malformed, {}};
    const std::string_view text(name, length);
    if (bus::LooksLikePortUrl(text)) return {PortPath::Status::Open, std::string(text)};
    return ResolveNative(text, devDir);
}

}  // namespace tarkel::devlib
