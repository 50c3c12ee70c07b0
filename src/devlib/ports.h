// From the port name a caller passes to the open calls to the path opened.
#pragma once

#include <optional>
#include <string>

namespace tarkel::devlib {

// A network port URL (SCHEME://..., see port_url.h) is returned as it is, on
// every platform. POSIX: "COMn" (any case) is the link <port directory>/COMn
// when it exists (the link's own text when that is a network port URL), else
// /dev/ttyS<n-1>; a name starting with '/' is a path. Windows: "COMn" is the
// URL that the user's port map file (bus::PortMapFile) gives it, else
// \\.\COMn; a name starting with \\.\ is used as it is. nullopt for a
// null, empty or malformed name.
std::optional<std::string> ResolvePortPath(const char* name);

}  // namespace tarkel::devlib
