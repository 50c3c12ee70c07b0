// From the port name a caller passes to the open calls to the path opened.
#pragma once

#include <string>

namespace tarkel::devlib {

struct PortPath {
    enum class Status {
        Open,        // path: what to open
        Malformed,   // a null, empty or malformed name
        NoSuchPort,  // COMn whose link is missing from an existing port directory; path: that link
    };
    Status status;
    std::string path;

    bool operator==(const PortPath&) const = default;
};

// POSIX: "COMn" (any case) goes where bus::RouteComPort sends it: the link
// <port directory>/COMn; <devDir>/ttyS<n-1> only on a machine without a port
// directory. A name starting with '/' is a path. Windows: "COMn" is \\.\COMn,
// and a name starting with \\.\ is used as it is.
PortPath ResolvePortPath(const char* name, const std::string& devDir = "/dev");

}  // namespace tarkel::devlib
