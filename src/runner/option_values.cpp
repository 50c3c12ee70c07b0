/*
 * Turns the text of option values into typed results, each either a value or an error text that
 * quotes the offending input. Number syntax is left to bus::ParseNumber; the limits on top of it
 * are checked here, before a value is handed on. The parsers keep no state and can be called in
 * any order. Some lean on each other: the port of a listen address goes through the same check as
 * a plain count, and the error texts for operations and baud rates print the tables that the
 * values are checked against.
 */
#include "option_values.h"

#include <algorithm>
#include <iterator>

#if TARKEL_METRICS_HTTP
#  include <QHostAddress>
#endif
#include <QString>

#include "bus_facts.h"
#include "port_names.h"
#include "port_url.h"

namespace tarkel::runner {
namespace {

template <class T>
Parsed<T> Fail(std::string text) {
    return bus::ParseError<T>(std::move(text));
}

// Empty items are kept, so "scan,,eject" gives "scan", "" and "eject", and an empty text gives one
// empty item; the caller's name lookup decides about them. The parts are views into `text` and are
// valid only as long as its characters are.
std::vector<std::string_view> SplitCommas(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) return parts;
        start = comma + 1;
    }
}

}  // namespace

std::string CardOperationNames() {
    std::string text;
    for (const cycle::CardOperation& card : cycle::kCardOperations)
        text += (text.empty() ? "" : ", ") + std::string(cycle::OperationName(card.operation));
    return text;
}

Parsed<std::vector<Operation>> ParseOperationList(std::string_view text) {
    std::vector<Operation> operations;
    for (std::string_view item : SplitCommas(text)) {
        const auto operation = cycle::OperationByName(item);
        // Query is an Operation too, so a successful lookup is not enough: it is turned away here
        // because it is no card operation.
        if (!operation || *operation == Operation::Query)
            return Fail<std::vector<Operation>>("'" + std::string(item) + "' is not one of " + CardOperationNames());
        if (std::find(operations.begin(), operations.end(), *operation) != operations.end())
            return Fail<std::vector<Operation>>("'" + std::string(item) + "' is given twice");
        operations.push_back(*operation);
    }
    // Sorting by enum value drops the order typed: "eject,scan" and "scan,eject" give the same
    // list.
    std::sort(operations.begin(), operations.end());
    return {operations, {}};
}

Parsed<std::uint64_t> ParseCount(std::string_view text) {
    Parsed<std::uint64_t> count = bus::ParseNumber<std::uint64_t>(text);
    if (!count.Ok() || count.value == 0)
        return Fail<std::uint64_t>("'" + std::string(text) + "' is not a positive whole number");
    return count;
}

Parsed<double> ParsePercent(std::string_view text) {
    // One trailing '%' is cut off, so "99.5%" is read as "99.5".
    Parsed<double> value = bus::ParseNumber<double>(text.ends_with('%') ? text.substr(0, text.size() - 1) : text);
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!value.Ok() || !(value.value >= 0.0 && value.value <= 100.0))
        return Fail<double>("'" + std::string(text) + "' is not a percentage 0..100");
    return value;
}

// "100M:10" splits into "100M" and "10"; M gives shift 20, so the ring gets 100 << 20 = 104857600
// bytes a file and 10 files. The unit letter is required: "100:10" is refused.
Parsed<capture::CaptureRing> ParseCaptureRing(std::string_view text) {
    constexpr std::uint64_t kMinBytes = 64ULL << 10, kMaxBytes = 1024ULL << 30;
    constexpr std::uint64_t kMaxFiles = 100000;
    const auto bad = [text] {
        return Fail<capture::CaptureRing>("'" + std::string(text) +
                                          "' is not SIZE:FILES such as 100M:10 (SIZE 64K to 1024G, FILES 2 to 100000)");
    };
    const std::size_t colon = text.find(':');
    // Refusing a leading colon also guarantees that `size` is not empty, which size.back() below
    // requires.
    if (colon == std::string_view::npos || colon == 0) return bad();
    std::string_view size = text.substr(0, colon);
    int shift = 0;
    switch (size.back()) {
        case 'K':
        case 'k': shift = 10; break;
        case 'M':
        case 'm': shift = 20; break;
        case 'G':
        case 'g': shift = 30; break;
        default: return bad();
    }
    size.remove_suffix(1);
    const Parsed<std::uint64_t> amount = bus::ParseNumber<std::uint64_t>(size);
    const Parsed<std::uint64_t> files = bus::ParseNumber<std::uint64_t>(text.substr(colon + 1));
    // The upper limit is shifted down instead of the amount up, so a huge amount cannot overflow
    // and wrap into the allowed range. For G the limit is 1024, so "1025G" stops here.
    if (!amount.Ok() || !files.Ok() || amount.value > (kMaxBytes >> shift)) return bad();
    const std::uint64_t bytes = amount.value << shift;
    // The lower limit needs the size in bytes: "63K" is 64512, below 65536, and is refused.
    if (bytes < kMinBytes || files.value < 2 || files.value > kMaxFiles) return bad();
    return {capture::CaptureRing{bytes, static_cast<std::size_t>(files.value)}, {}};
}

Parsed<int> ParseBaud(std::string_view text) {
    Parsed<int> baud = bus::ParseNumber<int>(text);
    if (baud.Ok() && bus::IsBaudRate(baud.value)) return baud;
    return Fail<int>("'" + std::string(text) + "' is not one of " + BaudRatesText());
}

std::string BaudRatesText() {
    std::string text;
    for (int rate : bus::kBaudRates) text += (text.empty() ? "" : " ") + std::to_string(rate);
    return text;
}

#if TARKEL_METRICS_HTTP
Parsed<ListenAddress> ParseListenAddress(std::string_view text) {
    Parsed<ListenAddress> parsed;
    // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:9100"
    // splits into "[::1]" and "9100". Without a colon the whole text is the port.
    const std::size_t colon = text.rfind(':');
    std::string_view host = colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
    const std::string_view port = colon == std::string_view::npos ? text : text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    parsed.value.host = host.empty() ? "127.0.0.1" : std::string(host);
    const Parsed<std::uint64_t> number = ParseCount(port);
    // ParseCount has already refused 0, and the upper limit here keeps the cast to 16 bits below
    // from losing anything. On an error the host may already be filled in, so callers must look at
    // the error before the value.
    if (!number.Ok() || number.value > 65535) {
        parsed.error = "'" + std::string(text) + "' has no port 1..65535 (HOST:PORT)";
    } else if (QHostAddress address; !address.setAddress(QString::fromStdString(parsed.value.host))) {
        parsed.error = "'" + parsed.value.host + "' is not an IP address";
    } else {
        parsed.value.port = static_cast<std::uint16_t>(number.value);
    }
    return parsed;
}
#endif

// A network port URL is accepted as well as COMn and a path, and is tested first. Parsing only
// validates: the caller gets the text as typed. Errors show the name through RedactedPortName, not
// raw as the other parsers do.
Parsed<std::string> ParsePortName(std::string_view text) {
    if (bus::LooksLikePortUrl(text)) {
        const Parsed<bus::PortUrl> url = bus::ParsePortUrl(text);
        if (url.Ok()) return {std::string(text), {}};
        return Fail<std::string>("'" + bus::RedactedPortName(text) + "' is no network port: " + url.error);
    }
    if (bus::ParseComName(text) || text.starts_with('/')) return {std::string(text), {}};
    return Fail<std::string>("'" + bus::RedactedPortName(text) + "' is neither COMn (n = 1..256) nor an absolute path");
}

}  // namespace tarkel::runner
