// Certificates for TLS tests, made with the openssl tool in a temporary
// folder of their own (removed with the object): a CA ("ca") and another
// ("wrongca"); server certificates for 127.0.0.1 from the CA ("server"), from
// the other CA ("stranger"), for another host ("othername") and an expired
// one ("expired"); client certificates of user "tarkel" from the CA
// ("client") and from the other CA ("outsider"); the client key with a
// passphrase ("locked.key"); and ser2net's authentication folder ("auth")
// that takes the CA's client certificates. Each NAME has NAME.pem and
// NAME.key.
#pragma once

#include <filesystem>
#include <string>

namespace tarkel::network_test {

class Certificates {
public:
    Certificates();
    ~Certificates();
    Certificates(const Certificates&) = delete;
    Certificates& operator=(const Certificates&) = delete;

    bool Ok() const { return ok_; }
    std::string Log() const;  // what openssl printed
    std::string File(const std::string& name) const { return (dir_ / name).string(); }
    // gensio's ssl options for the server certificate `name`.
    std::string Server(const std::string& name) const {
        return "key=" + File(name + ".key") + ",cert=" + File(name + ".pem");
    }

private:
    bool Run(const std::string& command) const;
    void Write(const std::string& name, const std::string& text) const;
    bool Request(const std::string& name, const std::string& subject) const;
    bool SelfSignedCa(const std::string& name) const;
    bool Sign(const std::string& name, const std::string& ca) const;
    bool Make() const;

    std::filesystem::path dir_;
    bool ok_ = false;
};

}  // namespace tarkel::network_test
