// The network side of the network-port tests: ser2net started on loopback in
// front of a pseudo-terminal, a relay that delays every byte to add a round
// trip, and free loopback ports. Nothing here outlives its object: ser2net is
// stopped and its files removed.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace tarkel::network_test {

// A loopback TCP port that nothing listens on right now.
std::uint16_t FreeLoopbackPort();
// True once something listens on 127.0.0.1:`port` (read from /proc/net/tcp,
// so no connection is made to find out).
bool ListeningOnLoopback(std::uint16_t port);

// ser2net serving `device` on two loopback ports: Telnet with RFC 2217 and raw
// TCP. The ports stay the same across Stop() and Start().
class Ser2net {
public:
    // With `ssl`, the options of gensio's ssl layer ("key=FILE,cert=FILE",
    // and clientauth to ask for a client certificate), both ports serve TLS;
    // `authdir` is where ser2net finds the client certificates it takes
    // (AUTHDIR/USER/allowed_certs, USER the certificate's common name).
    explicit Ser2net(std::string device, std::string ssl = {}, std::string authdir = {});
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // Starts ser2net and waits until both ports listen; false (with the
    // reason in Log()) when it does not come up.
    bool Start();
    // Stops it (SIGTERM, then SIGKILL) and waits for it to end; a connection
    // open on it ends with it.
    void Stop();
    bool Running() const { return pid_ > 0; }
    // Stops and continues it (SIGSTOP, SIGCONT): a server that hangs with
    // its connections open, whose system still takes what is sent to it.
    void Pause();
    void Resume();

    std::uint16_t Rfc2217Port() const { return rfc2217Port_; }
    std::uint16_t TcpPort() const { return tcpPort_; }
    std::string Rfc2217Url() const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217Port_); }
    std::string TcpUrl() const { return "tcp://127.0.0.1:" + std::to_string(tcpPort_); }
    std::string Yaml() const;  // the configuration it runs with
    std::string Log() const;   // what it printed

private:
    std::string device_;
    std::string ssl_;
    std::string authdir_;
    std::filesystem::path dir_;
    std::uint16_t rfc2217Port_;
    std::uint16_t tcpPort_;
    pid_t pid_ = -1;
};

// Forwards one TCP connection at a time from a loopback port of its own to
// `targetPort`, holding every chunk for `oneWay` in each direction: a round
// trip of twice that. With `jitter`, each chunk is held `oneWay` plus or
// minus up to `jitter`, at random (never overtaking the chunk before it, as
// on a TCP connection).
class DelayRelay {
public:
    DelayRelay(std::uint16_t targetPort, std::chrono::milliseconds oneWay,
               std::chrono::milliseconds jitter = std::chrono::milliseconds(0));
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    void Serve();

    std::uint16_t targetPort_;
    std::chrono::milliseconds oneWay_;
    std::chrono::milliseconds jitter_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// A loopback listener that the test serves by hand (a server that accepts and
// never speaks, or speaks wrongly).
class Listener {
public:
    // On 127.0.0.1, or on [::1] when `ipv6`.
    explicit Listener(int backlog = 4, bool ipv6 = false);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t Port() const { return port_; }
    int Fd() const { return fd_; }
    // The next connection, or -1 after `timeout`.
    int Accept(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A server of the test's own behind a Listener, for one connection on a
// thread of its own: it sends `greeting`, then, from the start or once it has
// received the byte `startOn`, `stream` again and again (every `every`, or as
// fast as the connection takes it when zero), until the client closes the
// connection, 10 s pass or the object is destroyed.
class HostileServer {
public:
    struct Behaviour {
        std::vector<std::uint8_t> greeting;
        std::vector<std::uint8_t> stream;
        std::chrono::milliseconds every{0};
        int startOn = -1;  // a byte value, or -1: at once
    };
    explicit HostileServer(Behaviour behaviour);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    std::uint16_t Port() const { return listener_.Port(); }

private:
    void Serve();

    Listener listener_;
    Behaviour behaviour_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The process's peak resident memory so far (VmHWM), in KiB.
std::size_t PeakMemoryKiB();

}  // namespace tarkel::network_test
