// Parsers for the values only tarkel_cycle's options take. Each gives the
// value, or an error text that says what was wrong, to be shown after the
// option's name. The values other programs take too (numbers, address lists,
// times) are read by bus_facts (value_parsing.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "capture_file.h"
#include "cycle_operations.h"
#include "value_parsing.h"

namespace tarkel::runner {

using bus::Parsed;
using cycle::Operation;

// "scan, front, eject, retain": the card operations, in the engine's order.
std::string CardOperationNames();
// "scan,eject": card operations (scan, front, eject, retain), no repeats;
// returned in the engine's order.
Parsed<std::vector<Operation>> ParseOperationList(std::string_view text);
// A positive whole number.
Parsed<std::uint64_t> ParseCount(std::string_view text);
// "95", "99.5", "99.5%": a percentage 0..100.
Parsed<double> ParsePercent(std::string_view text);
// "100M:10", "512K:4": SIZE:FILES of a ring of capture files, SIZE with K,
// M or G (1024-based) from 64K to 1024G, FILES from 2 to 100000.
Parsed<capture::CaptureRing> ParseCaptureRing(std::string_view text);
// The library's baud rates, "1200 2400 ... 230400".
std::string BaudRatesText();
// One of the device library's baud rates.
Parsed<int> ParseBaud(std::string_view text);
struct ListenAddress {
    std::string host;  // an IPv4 or IPv6 address, without brackets
    std::uint16_t port = 0;
};
#if TARKEL_METRICS_HTTP
// "HOST:PORT", "[IPv6]:PORT", ":PORT" or "PORT" (host 127.0.0.1); the port 1..65535.
// Only where the metrics are served over HTTP (not on Windows).
Parsed<ListenAddress> ParseListenAddress(std::string_view text);
#endif
// "COMn" (n = 1..256) or an absolute path; given back unchanged.
Parsed<std::string> ParsePortName(std::string_view text);

}  // namespace tarkel::runner
