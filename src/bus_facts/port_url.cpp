/*
 * Reads, writes and redacts network port URLs, and finds the URL a COMn stands for. ParsePortUrl
 * goes through the text from left to right (scheme, user name check, host, port, options) and
 * stops at the first error; PortUrlText goes the other way, from a PortUrl back to text. Both use
 * the same table of TLS file options. ComNetworkUrl hands back text that has not been parsed: a
 * link's text has passed LooksLikePortUrl only, and a line of the map file not even that, so
 * ParsePortUrl still has to judge it.
 */
#include "port_url.h"

#include <array>
#include <cstdlib>
#if defined(_WIN32)
#  include <fstream>
#  include <sstream>
#else
#  include <unistd.h>
#endif

#include "port_names.h"

namespace tarkel::bus {
namespace {

constexpr std::string_view kSchemeEnd = "://";
constexpr const char* kUrlForms =
    "a network port is rfc2217://HOST:PORT or tcp://HOST:PORT, or over TLS rfc2217+tls:// or tcp+tls://";

struct Scheme {
    std::string_view name;
    NetworkKind kind;
    bool tls;
};
// A new row needs more than this table: kUrlForms and the "unknown scheme" message list the
// schemes by hand, and PortUrlText builds the scheme from kind and tls.
constexpr std::array<Scheme, 4> kSchemes{{{"rfc2217", NetworkKind::Rfc2217, false},
                                          {"tcp", NetworkKind::RawTcp, false},
                                          {"rfc2217+tls", NetworkKind::Rfc2217, true},
                                          {"tcp+tls", NetworkKind::RawTcp, true}}};

// A TLS URL's file options: where each one's value goes.
struct FileOption {
    std::string_view name;
    // A pointer to member, so that ApplyOption writes and PortUrlText reads the same field through
    // one row.
    std::string PortUrl::*file;
};
constexpr std::array<FileOption, 3> kFileOptions{
    {{"ca", &PortUrl::caFile}, {"cert", &PortUrl::certFile}, {"key", &PortUrl::keyFile}}};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Both bounds are inclusive. Unreadable and out-of-range numbers give the same nullopt, and each
// caller words its own message with its own limits.
std::optional<long> Number(std::string_view text, long low, long high) {
    const Parsed<long> number = ParseNumber<long>(text);
    if (!number.Ok() || number.value < low || number.value > high) return std::nullopt;
    return number.value;
}

bool HostNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// Checks characters, not the structure of the address. The '.' admits the forms that end in a
// dotted IPv4 address; a zone suffix with '%' is refused.
bool Ipv6Char(char c) { return (c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'f') || c == ':' || c == '.'; }

Parsed<PortUrl> Error(std::string text) { return ParseError<PortUrl>(std::move(text)); }

// One "name=value" of the query into `url`; an error text, or empty.
std::string ApplyOption(PortUrl& url, std::string_view option) {
    // Only the first '=' splits, so a file name may hold another: "ca=a=b.pem" names the file
    // a=b.pem. Without any '=' the whole option is the name and the value is empty.
    const std::size_t equals = option.find('=');
    const std::string_view name = option.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
    if (name == "latency") {
        const auto ms = Number(value, 0, kMaxLatencyMs);
        if (!ms) return "latency wants milliseconds from 0 to " + std::to_string(kMaxLatencyMs);
        url.latencyMs = static_cast<int>(*ms);
        return {};
    }
    if (name == "timeout") {
        const auto ms = Number(value, kMinOpenTimeoutMs, kMaxOpenTimeoutMs);
        if (!ms) {
            return "timeout wants milliseconds from " + std::to_string(kMinOpenTimeoutMs) + " to " +
                   std::to_string(kMaxOpenTimeoutMs);
        }
        url.timeoutMs = static_cast<int>(*ms);
        return {};
    }
    for (const FileOption& file : kFileOptions) {
        if (name != file.name) continue;
        // Relies on ParsePortUrl having set tls from the scheme before it reads the options.
        if (!url.tls) return std::string(name) + "=FILE is for TLS ports only (rfc2217+tls:// or tcp+tls://)";
        if (value.empty()) return std::string(name) + " wants a file name";
        url.*file.file = std::string(value);
        return {};
    }
    return "unknown option '" + std::string(name) + "' (there are latency=MS and timeout=MS" +
           (url.tls ? ", ca=FILE, cert=FILE and key=FILE)" : ")");
}

// Takes '\r' off as well, because the map file is read in binary and its lines may end in "\r\n".
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

}  // namespace

bool LooksLikePortUrl(std::string_view name) {
    const std::size_t end = name.find(kSchemeEnd);
    if (end == std::string_view::npos || end == 0) return false;
    for (char c : name.substr(0, end))
        if (!((Lower(c) >= 'a' && Lower(c) <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    return true;
}

Parsed<PortUrl> ParsePortUrl(std::string_view text) {
    if (!LooksLikePortUrl(text)) return Error(kUrlForms);
    // Cannot be npos: LooksLikePortUrl has just found the same separator.
    const std::size_t schemeEnd = text.find(kSchemeEnd);
    const std::string_view schemeName = text.substr(0, schemeEnd);
    PortUrl url;
    bool known = false;
    for (const Scheme& scheme : kSchemes) {
        if (EqualNoCase(scheme.name, schemeName)) {
            url.kind = scheme.kind;
            url.tls = scheme.tls;
            known = true;
        }
    }
    if (!known) {
        // Quoting the scheme ahead of the '@' check shows no user name or password:
        // LooksLikePortUrl lets neither ':' nor '@' into it.
        return Error("unknown scheme '" + std::string(schemeName) +
                     "' (there are rfc2217://, tcp://, rfc2217+tls:// and tcp+tls://)");
    }

    std::string_view rest = text.substr(schemeEnd + kSchemeEnd.size());
    // Any '@' makes all before the last one a user name and password, whatever
    // it holds ('?', '#', '/', ':' and '@' too): refused before anything of the
    // text is read, so no message quotes a piece of it.
    if (rest.find('@') != std::string_view::npos) return Error("a port URL takes no user name or password");
    const std::size_t query = rest.find('?');
    // Without a '?' the count is npos and the authority is all of the rest. The '/' check covers
    // this part alone, so file names in the options may hold slashes.
    std::string_view authority = rest.substr(0, query);
    if (authority.find('/') != std::string_view::npos) return Error("a port URL has no path after HOST:PORT");

    std::string_view portText;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return Error("an IPv6 address needs its closing ']'");
        const std::string_view host = authority.substr(1, close - 1);
        // The brackets are for IPv6 only: "[bench]:4000" is refused because its host has no colon.
        if (host.empty() || host.find(':') == std::string_view::npos)
            return Error("'[" + std::string(host) + "]' is no IPv6 address");
        for (char c : host)
            if (!Ipv6Char(c)) return Error("'[" + std::string(host) + "]' is no IPv6 address");
        url.host = std::string(host);
        const std::string_view after = authority.substr(close + 1);
        if (!after.starts_with(':')) return Error("no port number after the host (HOST:PORT)");
        portText = after.substr(1);
    } else {
        // Splitting at the last colon lets the next check recognise an address without brackets:
        // "a:b:4000" gives the host "a:b", whose colon leads to the message about brackets.
        const std::size_t colon = authority.rfind(':');
        if (colon == std::string_view::npos) return Error("no port number after the host (HOST:PORT)");
        const std::string_view host = authority.substr(0, colon);
        if (host.find(':') != std::string_view::npos) return Error("an IPv6 address goes in brackets: [ADDRESS]:PORT");
        if (host.empty()) return Error("no host before the port number");
        for (char c : host)
            if (!HostNameChar(c)) return Error("'" + std::string(host) + "' is no host name or address");
        url.host = std::string(host);
        portText = authority.substr(colon + 1);
    }
    // The range check makes the narrowing to 16 bits below lossless; 70000 is refused, not
    // wrapped.
    const auto port = Number(portText, 1, 65535);
    if (!port) return Error("'" + std::string(portText) + "' is no port number (1 to 65535)");
    url.port = static_cast<std::uint16_t>(*port);

    if (query != std::string_view::npos) {
        std::string_view options = rest.substr(query + 1);
        // Each pass takes one option off the front. A bare '?' or a trailing '&' adds nothing,
        // while "a&&b" holds an empty option, which ApplyOption refuses as unknown. Of an option
        // given twice the later value stays.
        while (!options.empty()) {
            const std::size_t amp = options.find('&');
            if (std::string error = ApplyOption(url, options.substr(0, amp)); !error.empty()) return Error(error);
            options = amp == std::string_view::npos ? std::string_view() : options.substr(amp + 1);
        }
    }
    // Can be checked only after the loop, since cert and key may come in either order.
    if (url.certFile.empty() != url.keyFile.empty())
        return Error("a client certificate needs both cert=FILE and key=FILE");
    return {std::move(url), {}};
}

std::string PortUrlText(const PortUrl& url) {
    std::string text = url.kind == NetworkKind::Rfc2217 ? "rfc2217" : "tcp";
    text += url.tls ? "+tls://" : "://";
    // A colon is enough to tell an IPv6 address, as ParsePortUrl accepts no other host with one.
    // The brackets it took off go back on here.
    text += url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    text += ":" + std::to_string(url.port);
    std::string options;
    if (url.latencyMs) options += "latency=" + std::to_string(*url.latencyMs);
    if (url.timeoutMs != kDefaultOpenTimeoutMs)
        options += (options.empty() ? "" : "&") + std::string("timeout=") + std::to_string(url.timeoutMs);
    for (const FileOption& option : kFileOptions) {
        if (!(url.*option.file).empty())
            options += (options.empty() ? "" : "&") + std::string(option.name) + "=" + url.*option.file;
    }
    if (!options.empty()) text += "?" + options;
    return text;
}

std::string RedactedPortName(std::string_view name) {
    const std::size_t at = name.rfind('@');
    if (at == std::string_view::npos) return std::string(name);
    const std::size_t slashes = name.find("//");
    if (slashes != std::string_view::npos && slashes < at)
        return std::string(name.substr(0, slashes + 2)) + "***" + std::string(name.substr(at));
    // A device path is shown as it is; any other name with an '@' (a URL
    // mistyped as "rfc2217:/u:pw@host:1", say) is not.
    if (name.starts_with('/') || name.starts_with('\\')) return std::string(name);
    return "***" + std::string(name.substr(at));
}

std::optional<std::string> MappedPortUrl(std::string_view fileText, unsigned n) {
    while (!fileText.empty()) {
        const std::size_t end = fileText.find('\n');
        const std::string_view line = Trimmed(fileText.substr(0, end));
        // Has to move on before the checks below, whose continue would otherwise read the same
        // line forever.
        fileText = end == std::string_view::npos ? std::string_view() : fileText.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // ParseComName gives nullopt for a key that is no COMn, and nullopt never equals n, so
        // such lines are skipped too.
        if (ParseComName(Trimmed(line.substr(0, equals))) != n) continue;
        // The split was at the first '=', so those in the URL's options survive. A line "COM3 ="
        // gives an empty string, not nullopt, and still ends the search.
        return std::string(Trimmed(line.substr(equals + 1)));
    }
    return std::nullopt;
}

std::string PortMapFile() {
    const char* appData = std::getenv("APPDATA");
    if (appData == nullptr || *appData == '\0') return {};
    return std::string(appData) + "\\tarkel\\ports.txt";
}

std::optional<std::string> ComNetworkUrl(unsigned n) {
#if defined(_WIN32)
    const std::string file = PortMapFile();
    if (file.empty()) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return MappedPortUrl(text.str(), n);
#else
    // The legacy names, once chosen, are all COMn is: no link is read.
    const std::string directory = PortDirectory();
    if (directory.empty() || LegacyPortsChosen()) return std::nullopt;
    // A link's text longer than this is no URL the library would take.
    constexpr std::size_t kLongestText = 4096;
    // One character more than the limit: readlink cuts a longer text without saying so, and a
    // length of 4097 is how that shows.
    std::array<char, kLongestText + 1> target{};
    const ssize_t length = ::readlink(PortLinkPath(directory, n).c_str(), target.data(), target.size());
    // A negative length means that the link is missing or that the entry is no link.
    if (length <= 0 || static_cast<std::size_t>(length) > kLongestText) return std::nullopt;
    // The length is passed because readlink writes no terminating null.
    std::string text(target.data(), static_cast<std::size_t>(length));
    if (!LooksLikePortUrl(text)) return std::nullopt;
    return text;
#endif
}

}  // namespace tarkel::bus
