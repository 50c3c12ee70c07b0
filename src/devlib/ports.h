// From the port name a caller passes to the open calls to the path opened.
#pragma once

#include <optional>
#include <string>

namespace tarkel::devlib {

// POSIX: "COMn" (any case) is the link <port directory>/COMn when it exists,
// else /dev/ttyS<n-1>; a name starting with '/' is a path. Windows: "COMn" is
// \\.\COMn, and a name starting with \\.\ is used as it is. nullopt for a
// null, empty or malformed name.
std::optional<std::string> ResolvePortPath(const char* name);

}  // namespace tarkel::devlib
