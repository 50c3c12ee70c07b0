// TLS ports (rfc2217+tls://, tcp+tls://) through a real ser2net serving TLS
// in front of the simulator, with certificates the test makes with the
// openssl tool: its own CA, a server certificate for 127.0.0.1, one from
// another CA, one for another host, an expired one, and a client
// certificate. Calls go through both kinds of TLS port; every refusal names
// its reason (a table of cases), as do a plain server behind a TLS URL and a
// TLS server behind a plain one. A COMn link to a TLS URL opens it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bus_simulator.h"
#include "network_support.h"
#include "tarkel_dll.h"
#include "tarkel_trace.h"
#include "test_certificates.h"
#include "test_support.h"

namespace tarkel::network_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDevice = 3;
constexpr const char* kFirmware = "TKS-TLS 1.0";

sim::SimOptions Bus() {
    sim::SimOptions options;
    options.bus.devices = {kDevice};
    options.bus.firmware = kFirmware;
    options.line.comNumber = 0;
    return options;
}

class TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certs_ = new Certificates(); }
    static void TearDownTestSuite() {
        delete certs_;
        certs_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(certs_->Ok()) << certs_->Log();
        sim_.Start(Bus());
    }
    void TearDown() override {
        if (h_ != nullptr) Tarkel_CommClose(h_);
        ser2net_.reset();
        sim_.Stop();
    }
    void StartSer2net(const std::string& ssl, const std::string& authdir = {}) {
        ser2net_ = std::make_unique<Ser2net>(sim_.SlavePath(), ssl, authdir);
        ASSERT_TRUE(ser2net_->Start()) << ser2net_->Log();
    }
    std::string Url(bool rfc2217, bool tls, const std::string& options = {}) const {
        const std::uint16_t port = rfc2217 ? ser2net_->Rfc2217Port() : ser2net_->TcpPort();
        return std::string(rfc2217 ? "rfc2217" : "tcp") + (tls ? "+tls" : "") + "://127.0.0.1:" + std::to_string(port) +
               (options.empty() ? "" : "?" + options);
    }
    std::string Ca() const { return "ca=" + certs_->File("ca.pem"); }

    // Whether a reset reaches the simulator's device, with its firmware text.
    bool Answers() {
        char version[TARKEL_VERSION_SIZE] = {};
        unsigned char reply[TARKEL_REPLY_SIZE];
        return Tarkel_Reset(h_, kDevice, version, reply) == TARKEL_OK && std::string(version) == kFirmware;
    }

    static Certificates* certs_;
    sim::BusSimulator sim_;
    std::unique_ptr<Ser2net> ser2net_;
    TARKEL_HANDLE h_ = nullptr;
};

Certificates* TlsTest::certs_ = nullptr;

std::string OpenError(int* code) {
    char text[512] = {};
    *code = Tarkel_GetOpenError(text, sizeof text, nullptr);
    return text;
}

TEST_F(TlsTest, CallsGoThroughBothKindsOfTlsPort) {
    for (const bool rfc2217 : {false, true}) {
        // A ser2net of its own for each: its two accepters share the line,
        // and the one just left may still hold it.
        StartSer2net(certs_->Server("server"));
        const std::string url = Url(rfc2217, true, Ca());
        h_ = Tarkel_CommOpenWithBaud(url.c_str(), 9600);
        int code = 0;
        const std::string why = OpenError(&code);
        ASSERT_NE(h_, nullptr) << url << ": " << why << "\n" << ser2net_->Log();
        EXPECT_EQ(code, TARKEL_OPEN_OK);
        // Several calls: data both ways through TLS, also the 0xFF bytes the
        // Telnet layer escapes.
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(Answers()) << url << " call " << i;
        // The end of the connection through TLS is the port gone, as without:
        // a hung RFC 2217 server by its unanswered timing mark, one that
        // closes the connection at once.
        StatusBlock block{};
        const Clock::time_point start = Clock::now();
        if (rfc2217) {
            ser2net_->Pause();
            EXPECT_EQ(Tarkel_QueryState(h_, kDevice, &block, nullptr), TARKEL_ERR_PORT_GONE) << url << ": hung";
            ser2net_->Resume();
        } else {
            ser2net_->Stop();
            EXPECT_EQ(Tarkel_QueryState(h_, kDevice, &block, nullptr), TARKEL_ERR_PORT_GONE) << url << ": closed";
        }
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the call does not hang";
        Tarkel_CommClose(h_);
        h_ = nullptr;
    }
}

// A COMn link whose text is a TLS URL opens that URL, as the console and
// the runner open COMn: nothing between the link and the library reads the
// scheme.
TEST_F(TlsTest, AComLinkLeadsToATlsPort) {
    StartSer2net(certs_->Server("server"));
    test::TempDir ports;
    test::ScopedEnv portDir("TARKEL_PORT_DIR", ports.Path().c_str());
    const std::string url = Url(true, true, Ca());
    std::filesystem::create_symlink(url, ports.Path() / "COM9");
    h_ = Tarkel_CommOpenWithBaud("COM9", 9600);
    int code = 0;
    const std::string why = OpenError(&code);
    ASSERT_NE(h_, nullptr) << url << ": " << why;
    EXPECT_TRUE(Answers());
}

// One refused open: the server's TLS options, the URL, and what the open
// must say.
struct Refusal {
    const char* name;
    const char* server;  // "server", "stranger", ...: its certificate; "" for a plain ser2net
    bool clientAuth;     // the server asks for a client certificate from our CA
    bool rfc2217;
    bool tls;             // the URL's
    const char* options;  // with {ca}, {wrongca}, {client}, {outsider} for the files
    int code;
    const char* words;  // in the reason
};

std::string Expand(std::string text, const Certificates& certs) {
    const std::pair<const char*, std::string> files[] = {
        {"{ca}", "ca=" + certs.File("ca.pem")},
        {"{wrongca}", "ca=" + certs.File("wrongca.pem")},
        {"{client}", "cert=" + certs.File("client.pem") + "&key=" + certs.File("client.key")},
        {"{outsider}", "cert=" + certs.File("outsider.pem") + "&key=" + certs.File("outsider.key")},
        {"{missing}", "ca=" + certs.File("no-such-ca.pem")},
        {"{mismatched}", "cert=" + certs.File("client.pem") + "&key=" + certs.File("outsider.key")},
        {"{locked}", "cert=" + certs.File("client.pem") + "&key=" + certs.File("locked.key")}};
    for (const auto& [key, value] : files) {
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key))
            text.replace(at, std::string(key).size(), value);
    }
    return text;
}

TEST_F(TlsTest, EveryRefusalSaysWhy) {
    const Refusal cases[] = {
        {"issuer not trusted", "stranger", false, true, true, "{ca}", TARKEL_OPEN_TLS_UNTRUSTED, "no issuer"},
        {"not in the system store", "server", false, false, true, "", TARKEL_OPEN_TLS_UNTRUSTED, "trust store"},
        {"trusting another CA", "server", false, true, true, "{wrongca}", TARKEL_OPEN_TLS_UNTRUSTED, "no issuer"},
        {"for another host", "othername", false, true, true, "{ca}", TARKEL_OPEN_TLS_NAME_MISMATCH,
         "not for 127.0.0.1"},
        {"expired", "expired", false, false, true, "{ca}", TARKEL_OPEN_TLS_EXPIRED, "not valid now"},
        {"no client certificate", "server", true, true, true, "{ca}", TARKEL_OPEN_TLS_CLIENT_CERT,
         "client certificate"},
        {"no client certificate, raw", "server", true, false, true, "{ca}", TARKEL_OPEN_TLS_CLIENT_CERT,
         "client certificate"},
        {"client certificate of another CA", "server", true, true, true, "{ca}&{outsider}", TARKEL_OPEN_TLS_CLIENT_CERT,
         "client certificate"},
        {"client certificate taken", "server", true, true, true, "{ca}&{client}", TARKEL_OPEN_OK, ""},
        {"client certificate taken, raw", "server", true, false, true, "{ca}&{client}", TARKEL_OPEN_OK, ""},
        {"CA file missing", "server", false, true, true, "{missing}", TARKEL_OPEN_TLS_FILE, "no-such-ca.pem"},
        {"key of another certificate", "server", true, true, true, "{ca}&{mismatched}", TARKEL_OPEN_TLS_FILE,
         "does not belong to the certificate"},
        {"key with a passphrase", "server", true, false, true, "{ca}&{locked}", TARKEL_OPEN_TLS_FILE, "passphrase"},
        {"plain Telnet server behind TLS", "", false, true, true, "{ca}", TARKEL_OPEN_NOT_TLS, "without TLS"},
        {"silent plain server behind TLS", "", false, false, true, "{ca}&timeout=600", TARKEL_OPEN_NOT_TLS,
         "no answer to the TLS handshake"},
        {"TLS server behind rfc2217://", "server", false, true, false, "", TARKEL_OPEN_TLS_SERVER, "rfc2217+tls://"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ssl = *c.server == '\0' ? "" : certs_->Server(c.server);
        if (c.clientAuth) ssl += ",clientauth";
        StartSer2net(ssl, c.clientAuth ? certs_->File("auth") : "");
        const std::string url = Url(c.rfc2217, c.tls, Expand(c.options, *certs_));
        const Clock::time_point start = Clock::now();
        h_ = Tarkel_CommOpenWithBaud(url.c_str(), 9600);
        const auto took = Clock::now() - start;
        int code = 0;
        const std::string why = OpenError(&code);
        EXPECT_EQ(code, c.code) << url << ": " << why << "\n" << ser2net_->Log();
        EXPECT_NE(why.find(c.words), std::string::npos) << why;
        EXPECT_EQ(h_ != nullptr, c.code == TARKEL_OPEN_OK);
        if (h_ != nullptr) {
            EXPECT_TRUE(Answers()) << url;
        }
        // Within the open's bound (3 s, or the URL's), with room for a slow machine.
        EXPECT_LT(took, std::chrono::seconds(10)) << "the open does not hang";
        if (h_ != nullptr) Tarkel_CommClose(h_);
        h_ = nullptr;
        ser2net_.reset();
    }
}

}  // namespace
}  // namespace tarkel::network_test
