// A serial line reached over TCP: RFC 2217 (Telnet with the COM-port option,
// which also sets the line's baud rate and framing) or raw bytes.
#pragma once

#include "port_url.h"
#include "serial_line.h"

namespace tarkel::devlib {

// Connects, negotiates (RFC 2217: the COM-port option, binary transmission,
// suppress-go-ahead; then `baud`, 8 data bits, no parity, one stop bit, each
// checked against the server's answer, and a purge of the server's buffers)
// and measures the round trip, all within the URL's open bound. The result's
// roundTrip is the URL's latency option when given, else the time the server
// took to answer the first setting (RFC 2217) or to accept the connection
// (raw TCP).
OpenResult OpenNetworkLine(const bus::PortUrl& url, int baud);

}  // namespace tarkel::devlib
