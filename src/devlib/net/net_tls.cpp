// TLS over a TcpSocket with OpenSSL's memory buffers (see net_tls.h); a build
// without OpenSSL (Windows, for now) has the declarations and refuses.
#include "net_tls.h"

#include <array>
#include <vector>

#if defined(TARKEL_HAVE_OPENSSL)
#  include <openssl/err.h>
#  include <openssl/ssl.h>
#  include <openssl/x509v3.h>
#endif

namespace tarkel::devlib {

bool LooksLikeTlsRecord(std::span<const std::uint8_t> bytes) {
    // Content type 21 (alert) or 22 (handshake), then version 3.1 to 3.4
    // (3.0 was SSL 3, which nobody speaks any more; 3.1 is TLS 1.0).
    constexpr std::uint8_t kAlert = 21;
    constexpr std::uint8_t kHandshake = 22;
    return bytes.size() >= 3 && (bytes[0] == kAlert || bytes[0] == kHandshake) && bytes[1] == 3 && bytes[2] <= 4;
}

#if !defined(TARKEL_HAVE_OPENSSL)

bool TlsAvailable() { return false; }

TlsOpen StartTls(std::unique_ptr<TcpSocket> /*tcp*/, const bus::PortUrl& /*url*/, Clock::time_point /*deadline*/) {
    return {OpenStatus::TlsUnavailable, nullptr,
            "TLS ports are not available in this build of the library (use a plain URL or a build with TLS)"};
}

#else

namespace {

// Bytes moved between the inner socket and the TLS engine at a time: one TLS
// record at most.
constexpr std::size_t kChunk = 16 * 1024 + 512;

struct CtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// OpenSSL's error queue as one line; the queue is left empty.
std::string TakeErrors() {
    std::string text;
    for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
        const char* reason = ERR_reason_error_string(e);
        if (reason == nullptr) continue;
        if (!text.empty()) text += "; ";
        text += reason;
    }
    return text;
}

// The reason of the first error in the queue (SSL_R_...), 0 when empty.
int FirstReason() {
    const unsigned long e = ERR_peek_error();
    return e == 0 ? 0 : ERR_GET_REASON(e);
}

// An alert from the server that says it wanted our certificate or refused it.
bool IsClientCertAlert(int reason) {
    return reason == SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED || reason == SSL_R_SSLV3_ALERT_BAD_CERTIFICATE ||
           reason == SSL_R_TLSV1_ALERT_UNKNOWN_CA || reason == SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN ||
           reason == SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED || reason == SSL_R_TLSV1_ALERT_ACCESS_DENIED ||
           reason == SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE || reason == SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE;
}

// Never asks for a passphrase: a key file that has one is refused instead of
// prompting on the terminal of whatever program opened the port.
int NoPassphrase(char* /*buffer*/, int /*size*/, int /*rwflag*/, void* /*data*/) { return 0; }

class TlsSocket final : public TcpSocket {
public:
    TlsSocket(std::unique_ptr<TcpSocket> inner, std::unique_ptr<SSL_CTX, CtxFree> ctx,
              std::unique_ptr<SSL, SslFree> ssl, bool certGiven)
        : inner_(std::move(inner)), ctx_(std::move(ctx)), ssl_(std::move(ssl)), certGiven_(certGiven) {
        // Whether the server asks for our certificate: a server that then
        // closes the connection without a word (ser2net does) refused it.
        SSL_set_msg_callback(ssl_.get(), NoteMessage);
        SSL_set_msg_callback_arg(ssl_.get(), this);
    }
    ~TlsSocket() override { SSL_set_msg_callback(ssl_.get(), nullptr); }
    TlsSocket(const TlsSocket&) = delete;
    TlsSocket& operator=(const TlsSocket&) = delete;

    IoResult Send(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override {
        if (bytes.empty()) return {IoStatus::Ok, 0};
        // A memory buffer takes every byte: SSL_write never waits.
        ERR_clear_error();
        if (SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())) <= 0) return {Fail(), 0};
        const IoStatus status = Flush(deadline);
        return {status, status == IoStatus::Ok ? bytes.size() : 0};
    }

    IoResult Receive(std::span<std::uint8_t> buffer, Clock::time_point deadline) override {
        for (;;) {
            // What the engine holds already (SSL_pending's bytes) comes first.
            ERR_clear_error();
            const int n = SSL_read(ssl_.get(), buffer.data(), static_cast<int>(buffer.size()));
            if (n > 0) return {IoStatus::Ok, static_cast<std::size_t>(n)};
            const int error = SSL_get_error(ssl_.get(), n);
            if (error == SSL_ERROR_ZERO_RETURN) return {Closed(), 0};
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return {Fail(), 0};
            // The engine may have an answer of its own to send (a key update).
            if (const IoStatus flushed = Flush(deadline); flushed != IoStatus::Ok) return {flushed, 0};
            if (const IoStatus fed = Feed(deadline); fed != IoStatus::Ok) return {fed, 0};
        }
    }

    void Interrupt() override { inner_->Interrupt(); }
    int LastError() const override { return inner_->LastError(); }
    bool CertificateAsked() const override { return certAsked_; }
    Refusal TlsRefusal() const override {
        if (refusal_.status != OpenStatus::Ok || !certAsked_ || !closed_) return refusal_;
        if (!certGiven_) {
            return {OpenStatus::TlsClientCert,
                    "the server asks for a client certificate and closed the connection without one: give one "
                    "with cert=FILE&key=FILE"};
        }
        return {OpenStatus::TlsClientCert,
                "the server asked for a client certificate and closed the connection on ours: it does not accept it"};
    }

    // The handshake, by `deadline`.
    IoStatus Handshake(Clock::time_point deadline, int* sslError) {
        for (;;) {
            ERR_clear_error();
            const int r = SSL_do_handshake(ssl_.get());
            *sslError = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), r);
            // Whatever the engine has for the server goes out: on failure
            // that is the alert that tells the server why.
            const IoStatus flushed = Flush(deadline);
            if (r == 1) return flushed;
            if (*sslError != SSL_ERROR_WANT_READ && *sslError != SSL_ERROR_WANT_WRITE) return IoStatus::Failed;
            if (flushed != IoStatus::Ok) return flushed;
            if (const IoStatus fed = Feed(deadline); fed != IoStatus::Ok) return fed;
        }
    }

    SSL* Ssl() const { return ssl_.get(); }
    // The first bytes the server sent, to tell a plain server.
    const std::vector<std::uint8_t>& FirstBytes() const { return first_; }
    std::uint64_t BytesReceived() const { return received_; }

private:
    // Sends what the engine wrote; bytes a timed-out send left stay first in
    // line, so the TLS stream never loses a piece.
    IoStatus Flush(Clock::time_point deadline) {
        BIO* out = SSL_get_wbio(ssl_.get());
        std::array<std::uint8_t, kChunk> chunk{};
        for (int n = BIO_read(out, chunk.data(), static_cast<int>(chunk.size())); n > 0;
             n = BIO_read(out, chunk.data(), static_cast<int>(chunk.size()))) {
            outbox_.insert(outbox_.end(), chunk.begin(), chunk.begin() + n);
        }
        if (outbox_.empty()) return IoStatus::Ok;
        const IoResult sent = inner_->Send(outbox_, deadline);
        outbox_.erase(outbox_.begin(), outbox_.begin() + static_cast<std::ptrdiff_t>(sent.bytes));
        return sent.status;
    }

    static void NoteMessage(int writing, int /*version*/, int contentType, const void* bytes, std::size_t length,
                            SSL* /*ssl*/, void* self) {
        if (writing == 0 && contentType == SSL3_RT_HANDSHAKE && length > 0 &&
            *static_cast<const unsigned char*>(bytes) == SSL3_MT_CERTIFICATE_REQUEST) {
            static_cast<TlsSocket*>(self)->certAsked_ = true;
        }
    }

    IoStatus Closed() {
        closed_ = true;
        return IoStatus::Gone;
    }

    // One receive of the inner socket into the engine.
    IoStatus Feed(Clock::time_point deadline) {
        std::array<std::uint8_t, kChunk> chunk{};
        const IoResult r = inner_->Receive(chunk, deadline);
        if (r.status == IoStatus::Gone) return Closed();
        if (r.status != IoStatus::Ok) return r.status;
        constexpr std::size_t kFirstBytes = 8;
        for (std::size_t i = 0; i < r.bytes && first_.size() < kFirstBytes; ++i) first_.push_back(chunk[i]);
        received_ += r.bytes;
        BIO_write(SSL_get_rbio(ssl_.get()), chunk.data(), static_cast<int>(r.bytes));
        return IoStatus::Ok;
    }

    // A read or write the engine refused: an alert of the server's is kept
    // as the refusal the open reports. The session is over after any such
    // error, so the connection counts as gone (a call reports the port gone
    // and a runner reconnects, as for a server that closed it).
    IoStatus Fail() {
        const int reason = FirstReason();
        const std::string errors = TakeErrors();
        if (refusal_.status == OpenStatus::Ok) {
            if (IsClientCertAlert(reason)) {
                refusal_ = {OpenStatus::TlsClientCert,
                            "the server refused the connection for want of an acceptable client certificate (" +
                                errors + "): give one with cert=FILE&key=FILE"};
            } else if (!errors.empty()) {
                refusal_ = {OpenStatus::TlsFailed, "TLS failed: " + errors};
            }
        }
        return IoStatus::Gone;
    }

    std::unique_ptr<TcpSocket> inner_;
    std::unique_ptr<SSL_CTX, CtxFree> ctx_;
    std::unique_ptr<SSL, SslFree> ssl_;
    std::vector<std::uint8_t> outbox_;
    std::vector<std::uint8_t> first_;
    std::uint64_t received_ = 0;
    Refusal refusal_;
    const bool certGiven_;
    bool certAsked_ = false;  // the server sent a CertificateRequest
    bool closed_ = false;     // the server ended the connection
};

// The failed check of the server's certificate, as an open failure.
TlsOpen VerifyFailure(long result, const bus::PortUrl& url) {
    const std::string why = X509_verify_cert_error_string(result);
    const std::string issuers = url.caFile.empty() ? "the system's trust store" : "the CA file " + url.caFile;
    switch (result) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return {OpenStatus::TlsExpired, nullptr, "the server's certificate is not valid now (" + why + ")"};
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return {OpenStatus::TlsNameMismatch, nullptr,
                    "the server's certificate is not for " + url.host + " (" + why + ")"};
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
            return {OpenStatus::TlsUntrusted, nullptr,
                    "the server's certificate is from no issuer in " + issuers + " (" + why + ")"};
        default: return {OpenStatus::TlsFailed, nullptr, "the server's certificate does not pass (" + why + ")"};
    }
}

// The context for `url`: trust, our certificate, TLS 1.2 at least.
TlsOpen MakeContext(const bus::PortUrl& url, std::unique_ptr<SSL_CTX, CtxFree>* ctx) {
    ctx->reset(SSL_CTX_new(TLS_client_method()));
    if (!*ctx) return {OpenStatus::TlsFailed, nullptr, "no TLS context: " + TakeErrors()};
    SSL_CTX* c = ctx->get();
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    SSL_CTX_set_default_passwd_cb(c, NoPassphrase);
    SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
    if (url.caFile.empty()) {
        if (SSL_CTX_set_default_verify_paths(c) != 1)
            return {OpenStatus::TlsFile, nullptr, "the system's trust store cannot be read: " + TakeErrors()};
    } else if (SSL_CTX_load_verify_locations(c, url.caFile.c_str(), nullptr) != 1) {
        return {OpenStatus::TlsFile, nullptr, "the CA file " + url.caFile + " cannot be read: " + TakeErrors()};
    }
    if (!url.certFile.empty()) {
        if (SSL_CTX_use_certificate_chain_file(c, url.certFile.c_str()) != 1) {
            return {OpenStatus::TlsFile, nullptr,
                    "the certificate file " + url.certFile + " cannot be read: " + TakeErrors()};
        }
        if (SSL_CTX_use_PrivateKey_file(c, url.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            if (ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH) {
                ERR_clear_error();
                return {OpenStatus::TlsFile, nullptr,
                        "the key file " + url.keyFile + " does not belong to the certificate " + url.certFile};
            }
            return {OpenStatus::TlsFile, nullptr,
                    "the key file " + url.keyFile +
                        " cannot be read (a key with a passphrase is not taken): " + TakeErrors()};
        }
        if (SSL_CTX_check_private_key(c) != 1) {
            return {OpenStatus::TlsFile, nullptr,
                    "the key file " + url.keyFile + " does not belong to the certificate " + url.certFile};
        }
    }
    return {OpenStatus::Ok, nullptr, {}};
}

// A session whose records go through two memory buffers: the bytes travel
// over our own socket, so every wait keeps its deadline. Null when OpenSSL
// has no memory for it.
std::unique_ptr<SSL, SslFree> NewMemorySession(SSL_CTX* ctx) {
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx));
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!ssl || in == nullptr || out == nullptr) {
        BIO_free(in);
        BIO_free(out);
        return nullptr;
    }
    SSL_set_bio(ssl.get(), in, out);
    return ssl;
}

}  // namespace

bool TlsAvailable() { return true; }

TlsOpen StartTls(std::unique_ptr<TcpSocket> tcp, const bus::PortUrl& url, Clock::time_point deadline) {
    ERR_clear_error();
    std::unique_ptr<SSL_CTX, CtxFree> ctx;
    if (TlsOpen made = MakeContext(url, &ctx); made.status != OpenStatus::Ok) return made;
    std::unique_ptr<SSL, SslFree> ssl = NewMemorySession(ctx.get());
    if (!ssl) return {OpenStatus::TlsFailed, nullptr, "no TLS session: " + TakeErrors()};
    // An IP address is checked against the certificate's IP addresses; a
    // name against its DNS names, and sent as SNI.
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
    if (X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str()) != 1) {
        ERR_clear_error();
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), 0) != 1 ||
            SSL_set_tlsext_host_name(ssl.get(), url.host.c_str()) != 1) {
            return {OpenStatus::TlsFailed, nullptr, "cannot check the name " + url.host + ": " + TakeErrors()};
        }
    }
    SSL_set_connect_state(ssl.get());

    auto socket = std::make_unique<TlsSocket>(std::move(tcp), std::move(ctx), std::move(ssl), !url.certFile.empty());
    int sslError = SSL_ERROR_NONE;
    const IoStatus status = socket->Handshake(deadline, &sslError);
    if (status == IoStatus::Ok) return {OpenStatus::Ok, std::move(socket), {}};

    const long verified = SSL_get_verify_result(socket->Ssl());
    const int reason = FirstReason();
    const std::string errors = TakeErrors();
    const std::vector<std::uint8_t>& first = socket->FirstBytes();
    if (!first.empty() && !LooksLikeTlsRecord(first)) {
        return {OpenStatus::NotTls, nullptr, "the server answers without TLS: a plain port, to be named without +tls"};
    }
    if (verified != X509_V_OK) return VerifyFailure(verified, url);
    if (const TcpSocket::Refusal late = socket->TlsRefusal(); late.status == OpenStatus::TlsClientCert)
        return {late.status, nullptr, late.detail};
    if (IsClientCertAlert(reason)) {
        return {OpenStatus::TlsClientCert, nullptr,
                "the server refused the handshake for want of an acceptable client certificate (" + errors +
                    "): give one with cert=FILE&key=FILE"};
    }
    if (status == IoStatus::Timeout) {
        if (socket->BytesReceived() == 0) {
            return {OpenStatus::NotTls, nullptr,
                    "no answer to the TLS handshake within " + std::to_string(url.timeoutMs) +
                        " ms: a plain port (to be named without +tls), or a server that hangs"};
        }
        return {OpenStatus::TimedOut, nullptr,
                "the TLS handshake did not end within " + std::to_string(url.timeoutMs) + " ms"};
    }
    if (status == IoStatus::Gone) {
        return {socket->BytesReceived() == 0 ? OpenStatus::NotTls : OpenStatus::NetworkFailed, nullptr,
                "the server closed the connection during the TLS handshake"};
    }
    if (status == IoStatus::Interrupted) return {OpenStatus::NetworkFailed, nullptr, "the open was interrupted"};
    if (sslError == SSL_ERROR_SSL)
        return {OpenStatus::TlsFailed, nullptr, "the TLS handshake failed: " + (errors.empty() ? "?" : errors)};
    return {OpenStatus::NetworkFailed, nullptr, "the connection failed during the TLS handshake"};
}

bool SpeaksTls(const bus::PortUrl& url, Clock::time_point deadline) {
    SocketOpen connected = ConnectTcp(url.host, url.port, deadline);
    if (connected.status != OpenStatus::Ok) return false;
    std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) return false;
    // Only the server's first answer counts here; nothing of it is trusted.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    std::unique_ptr<SSL, SslFree> ssl = NewMemorySession(ctx.get());
    if (!ssl) {
        ERR_clear_error();
        return false;
    }
    SSL_set_connect_state(ssl.get());
    TlsSocket probe(std::move(connected.socket), std::move(ctx), std::move(ssl), false);
    int sslError = SSL_ERROR_NONE;
    probe.Handshake(deadline, &sslError);
    ERR_clear_error();
    return LooksLikeTlsRecord(probe.FirstBytes());
}

#endif

#if !defined(TARKEL_HAVE_OPENSSL)
bool SpeaksTls(const bus::PortUrl& /*url*/, Clock::time_point /*deadline*/) { return false; }
#endif

}  // namespace tarkel::devlib
