/*
 * Turns the port name a caller passes into something to open, or into a status that says why there
 * is nothing to open. ResolvePortPath rejects null, empty and overlong names, passes network URLs
 * through unchanged and leaves the rest to the ResolveNative built for the platform. In both
 * variants a URL configured for a COM number wins over a local device.
 */
#include "ports.h"

#include <cstring>
#include <string_view>

#include "port_names.h"
#include "port_url.h"

namespace tarkel::devlib {
namespace {

constexpr std::size_t kMaxNameLength = 4096;

#if defined(_WIN32)

PortPath ResolveNative(std::string_view name, const std::string&) {
    constexpr std::string_view devicePrefix = "\\\\.\\";
    // The prefix alone, with no device after it, is not accepted as a path.
    if (name.starts_with(devicePrefix) && name.size() > devicePrefix.size())
        return {PortPath::Status::Open, std::string(name)};
    if (auto n = bus::ParseComName(name)) {
        if (auto url = bus::ComNetworkUrl(*n)) return {PortPath::Status::Open, std::move(*url)};
        return {PortPath::Status::Open, std::string(devicePrefix) + "COM" + std::to_string(*n)};
    }
    return {PortPath::Status::Malformed, {}};
}

#else

// `name` must not be empty, because front() reads its first character; ResolvePortPath ensures
// that.
PortPath ResolveNative(std::string_view name, const std::string& devDir) {
    if (name.front() == '/') return {PortPath::Status::Open, std::string(name)};
    const auto n = bus::ParseComName(name);
    if (!n) return {PortPath::Status::Malformed, {}};
    if (auto url = bus::ComNetworkUrl(*n)) return {PortPath::Status::Open, std::move(*url)};
    const std::string directory = bus::PortDirectory();
    bus::ComPath routed = bus::RouteComPort(*n, directory, devDir);
    if (routed.route == bus::ComRoute::NoSuchPort)
        return {PortPath::Status::NoSuchPort, std::move(routed.path), bus::NoSuchPortText(*n, directory, devDir)};
    return {PortPath::Status::Open, std::move(routed.path)};
}

#endif

}  // namespace

PortPath ResolvePortPath(const char* name, const std::string& devDir) {
    if (name == nullptr) return {PortPath::Status::Malformed, {}};
    // Scans one character past the limit, so a length of 4096 passes and anything longer shows up
    // as 4097 and is rejected.
    const std::size_t length = ::strnlen(name, kMaxNameLength + 1);
    if (length == 0 || length > kMaxNameLength) return {PortPath::Status::Malformed, {}};
    const std::string_view text(name, length);
    if (bus::LooksLikePortUrl(text)) return {PortPath::Status::Open, std::string(text)};
    return ResolveNative(text, devDir);
}

}  // namespace tarkel::devlib
