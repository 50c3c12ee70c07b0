// From the port name a caller passes to the open calls to the path opened.
#pragma once

#include <string>

namespace tarkel::devlib {

struct PortPath {
    enum class Status {
        Open,        // path: what to open (a device path or a network port URL)
        Malformed,   // a null, empty or malformed name
        NoSuchPort,  // COMn whose link is missing (its folder may be missing too); path: that link
    };
    Status status;
    std::string path;
    std::string note = {};  // NoSuchPort: the line for the trace, which link was looked for and how to make it

    bool operator==(const PortPath&) const = default;
};

// A network port URL (SCHEME://..., see port_url.h) is returned as it is, on
// every platform. POSIX: "COMn" (any case) is the link <port directory>/COMn
// (the link's own text when that is a network port URL), or no port when that
// link or its folder is missing; <devDir>/ttyS<n-1> only when the user chose
// the legacy names (bus::RouteComPort). A name starting with '/' is a path. Windows: "COMn" is the URL that the user's
// port map file (bus::PortMapFile) gives it, else \\.\COMn; a name starting
// with \\.\ is used as it is.
PortPath ResolvePortPath(const char* name, const std::string& devDir = "/dev");

}  // namespace tarkel::devlib
