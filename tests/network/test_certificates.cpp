#include "test_certificates.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace tarkel::network_test {

Certificates::Certificates() {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() / ("tarkel_tls_" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    ok_ = Make();
}

Certificates::~Certificates() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string Certificates::Log() const {
    std::ifstream in(dir_ / "openssl.log");
    return {std::istreambuf_iterator<char>(in), {}};
}

bool Certificates::Run(const std::string& command) const {
    const std::string line = "cd '" + dir_.string() + "' && " + command + " >>openssl.log 2>&1";
    return std::system(line.c_str()) == 0;
}

void Certificates::Write(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }

// A key and a certificate request for `name` (EC keys: quick to make).
bool Certificates::Request(const std::string& name, const std::string& subject) const {
    return Run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name +
               ".key -out " + name + ".csr -subj '" + subject + "'");
}

bool Certificates::SelfSignedCa(const std::string& name) const {
    return Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name +
               ".key -out " + name + ".pem -days 30 -subj '/CN=Tarkel test " + name +
               "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
}

// `name` signed by `ca` for 30 days with the extensions in `name`.ext.
bool Certificates::Sign(const std::string& name, const std::string& ca) const {
    return Run("openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
               ".key -CAcreateserial -days 30 -out " + name + ".pem -extfile " + name + ".ext");
}

bool Certificates::Make() const {
    Write("server.ext", "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
    Write("stranger.ext", "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
    Write("othername.ext", "subjectAltName=DNS:other.example,IP:10.9.9.9\nextendedKeyUsage=serverAuth\n");
    Write("expired.ext", "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
    Write("client.ext", "extendedKeyUsage=clientAuth\n");
    Write("outsider.ext", "extendedKeyUsage=clientAuth\n");
    // The expired certificate needs dates in the past: `openssl ca` sets them.
    Write("ca.cnf",
          "[ca]\ndefault_ca = test\n[test]\ndatabase = index.txt\nnew_certs_dir = .\ncertificate = ca.pem\n"
          "private_key = ca.key\nserial = serial.txt\ndefault_md = sha256\npolicy = any\n"
          "[any]\ncommonName = supplied\n");
    Write("index.txt", "");
    Write("serial.txt", "1000\n");
    return SelfSignedCa("ca") && SelfSignedCa("wrongca") && Request("server", "/CN=127.0.0.1") &&
           Sign("server", "ca") && Request("stranger", "/CN=127.0.0.1") && Sign("stranger", "wrongca") &&
           Request("othername", "/CN=other.example") && Sign("othername", "ca") &&
           Request("expired", "/CN=127.0.0.1") &&
           Run("openssl ca -batch -config ca.cnf -notext -startdate 20200101000000Z -enddate 20200201000000Z "
               "-extfile expired.ext -in expired.csr -out expired.pem") &&
           Request("client", "/CN=tarkel") && Sign("client", "ca") && Request("outsider", "/CN=tarkel") &&
           Sign("outsider", "wrongca") &&
           Run("openssl pkey -in client.key -aes256 -passout pass:secret -out locked.key") &&
           // ser2net takes a client certificate of user "tarkel" that its
           // allowed_certs lead to: our CA's.
           Run("mkdir -p auth/tarkel/allowed_certs && cp ca.pem auth/tarkel/allowed_certs/ && "
               "openssl rehash auth/tarkel/allowed_certs");
}

}  // namespace tarkel::network_test
