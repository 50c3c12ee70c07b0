// Network port names: a serial line served over TCP by a device server such
// as ser2net, either as a Telnet connection with the COM-port option of
// RFC 2217 or as raw bytes.
//
//   rfc2217://HOST:PORT[?OPTION=VALUE[&...]]
//   tcp://HOST:PORT[?OPTION=VALUE[&...]]
//   rfc2217+tls://HOST:PORT[?...]   tcp+tls://HOST:PORT[?...]   (the same over TLS)
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets. Options:
// latency=MS, the network round trip (measured at open when not given), and
// timeout=MS, the bound of the open (3000 when not given). TLS URLs also take
// ca=FILE (the issuers trusted instead of the system's store), cert=FILE and
// key=FILE (our client certificate and its key, both or neither); a plain URL
// refuses them. A file name holds no '&' or '?'. There are no user
// names or passwords: a URL with an '@' anywhere after "://" is refused with a
// message that quotes nothing of it. The library, the runner and tarkel_ports
// share this grammar and its messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "value_parsing.h"

namespace tarkel::bus {

enum class NetworkKind { Rfc2217, RawTcp };

inline constexpr int kDefaultOpenTimeoutMs = 3000;
inline constexpr int kMinOpenTimeoutMs = 100;
inline constexpr int kMaxOpenTimeoutMs = 60'000;
inline constexpr int kMaxLatencyMs = 10'000;

struct PortUrl {
    NetworkKind kind = NetworkKind::Rfc2217;
    std::string host;  // an IPv6 address without its brackets
    std::uint16_t port = 0;
    std::optional<int> latencyMs;  // the round trip as the user states it
    int timeoutMs = kDefaultOpenTimeoutMs;
    bool tls = false;
    std::string caFile;    // empty: the system's trust store
    std::string certFile;  // our client certificate (PEM), with keyFile
    std::string keyFile;
};

// True for any text of the form SCHEME://..., a URL even when a malformed one:
// such a name is never a device path or a COMn name.
bool LooksLikePortUrl(std::string_view name);

// The URL, or what is wrong with it for one line of a message.
Parsed<PortUrl> ParsePortUrl(std::string_view text);

// The URL as the library names it in its trace: scheme, host, port and the
// options given, nothing else.
std::string PortUrlText(const PortUrl& url);

// A port name as every message, trace line and listing shows it: a user name
// and password (which are refused) never appear. All between the first "//"
// and the last '@' becomes "***" (rfc2217://***@host:1); a name with an '@'
// but no "//" before it shows "***" up to that '@' unless it is a device path
// (starting with '/' or '\'). Names without '@' are shown as they are.
std::string RedactedPortName(std::string_view name);

// The Windows mapping of COMn to network ports: a text file of lines
// "COMn = URL"; blank lines and lines starting with '#' are skipped. The URL
// of COM<n> in `fileText`, if any (the first line for it counts).
std::optional<std::string> MappedPortUrl(std::string_view fileText, unsigned n);

// Where that file is: %APPDATA%\tarkel\ports.txt; empty without APPDATA.
std::string PortMapFile();

// The network port URL that COM<n> leads to, found without opening anything:
// on POSIX the text of its link in the port directory when that text is a
// URL (none while the legacy names are chosen, bus::LegacyPortsChosen), on
// Windows its line in the port map file; nullopt for any other COMn.
// The library opens what this gives; the console's port discovery lists such
// an entry from it alone, so a discovery never reaches a device server.
std::optional<std::string> ComNetworkUrl(unsigned n);

}  // namespace tarkel::bus
