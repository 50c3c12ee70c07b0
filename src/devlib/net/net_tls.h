// TLS under the network line: a TcpSocket that carries TLS over another one.
// The TLS engine works on memory buffers and the bytes go through the inner
// socket's Send and Receive, so every wait keeps that socket's deadline
// discipline (non-blocking socket and poll) and Interrupt() works as before.
// The Telnet codec and the raw line sit on top unchanged.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "net_socket.h"
#include "port_url.h"

namespace tarkel::devlib {

// Whether this build carries TLS (OpenSSL on Linux; none on Windows yet).
bool TlsAvailable();

struct TlsOpen {
    OpenStatus status = OpenStatus::Failed;
    std::unique_ptr<TcpSocket> socket;  // the TLS socket, when status is Ok
    std::string detail;                 // why not, one sentence
};

// The TLS handshake over `tcp` by `deadline`: the server's certificate checked
// against url.caFile (or the system's trust store) and url.host (a name or an
// IP address; a name is also sent as SNI), TLS 1.2 at least, our client
// certificate from url.certFile and url.keyFile when given. A key file with a
// passphrase is refused, never prompted for. A failure's status names the
// reason: TlsUntrusted, TlsNameMismatch, TlsExpired, TlsClientCert, NotTls,
// TlsFile, TlsFailed, TimedOut or NetworkFailed.
TlsOpen StartTls(std::unique_ptr<TcpSocket> tcp, const bus::PortUrl& url, Clock::time_point deadline);

// Whether the server at url.host:url.port answers a TLS handshake, on a
// connection of its own, by `deadline`: what a plain open that the server
// closed without a word asks, as a TLS server does with bytes that are no
// TLS. The answer is not checked; false without TLS in the build.
bool SpeaksTls(const bus::PortUrl& url, Clock::time_point deadline);

// Whether `bytes` start as a TLS record does (a handshake or an alert, TLS
// 1.0 to 1.3): what a TLS server sends to a plain client.
bool LooksLikeTlsRecord(std::span<const std::uint8_t> bytes);

}  // namespace tarkel::devlib
