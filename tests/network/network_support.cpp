/*
 * Gives network tests their far end on loopback: a real ser2net child process, a relay that delays
 * traffic, and servers driven by the test. Ser2net picks its ports and writes its configuration
 * when built, and Start() forks and then watches both the child and the kernel's socket table
 * until the ports listen. The relay and the hostile server each run a Serve() loop on a thread of
 * their own, which their destructor ends and joins before the descriptors it uses are closed.
 * Setup failures of listening sockets throw, while failures on a running connection just end that
 * connection.
 */
#include "network_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tarkel::network_test {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening loopback socket on a port the system picks.
int ListenOnLoopback(int backlog, std::uint16_t* port) {
    // Close-on-exec keeps the listener out of a ser2net started later; an inherited copy would
    // hold the port open after this process closed its own.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // Binding to port 0 makes the system choose, and getsockname then overwrites address with the
    // port it chose.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on loopback");
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// Returns -1 instead of throwing, because the relay calls it on its own thread, where an uncaught
// exception would end the whole process.
int ConnectLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// A file that cannot be opened reads as empty text, so a log can be asked for before ser2net has
// ever started.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Listens briefly and closes again. No connection was accepted, so the port can be bound again at
// once, but nothing reserves it in the meantime.
std::uint16_t FreeLoopbackPort() {
    std::uint16_t port = 0;
    ::close(ListenOnLoopback(1, &port));
    return port;
}

bool ListeningOnLoopback(std::uint16_t port) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A") return true;  // 0A: LISTEN
    }
    return false;
}

// ---- ser2net ------------------------------------------------------------------

Ser2net::Ser2net(std::string device, std::string ssl, std::string authdir)
    : device_(std::move(device)),
      ssl_(std::move(ssl)),
      authdir_(std::move(authdir)),
      rfc2217Port_(FreeLoopbackPort()),
      tcpPort_(FreeLoopbackPort()) {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() / ("tarkel_ser2net_" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Start() can run. It is written once, which is why the ports survive a restart.
    std::ofstream(dir_ / "ser2net.yaml") << Yaml();
}

Ser2net::~Ser2net() {
    // The process has to be gone before its directory is removed, as it may still write its log
    // there.
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string Ser2net::Yaml() const {
    // kickolduser: a client that comes back (a reconnect, the console's Connect
    // after its port discovery) takes the line over from its own old
    // connection that ser2net may not have closed yet. chardelay off: an
    // answer goes out as soon as its bytes are in, not a few character times
    // later.
    const auto connection = [&](const char* alias, const std::string& accepter) {
        return std::string("connection: &") + alias + "\n" + "  accepter: " + accepter + "\n" +
               "  connector: serialdev," + device_ + ",9600n81,local\n" +
               "  options:\n"
               "    kickolduser: true\n"
               "    chardelay: false\n" +
               (authdir_.empty() ? "" : "    authdir: " + authdir_ + "\n");
    };
    const std::string tls = ssl_.empty() ? "" : "ssl(" + ssl_ + "),";
    return connection("rfc2217", "telnet(rfc2217)," + tls + "tcp,127.0.0.1," + std::to_string(rfc2217Port_)) +
           connection("raw", tls + "tcp,127.0.0.1," + std::to_string(tcpPort_));
}

std::string Ser2net::Log() const { return ReadAll(dir_ / "ser2net.log"); }

bool Ser2net::Start() {
    if (pid_ > 0) return true;
    // These strings are built before the fork so that the child need not allocate: a lock held by
    // another thread at the fork would stay locked in the child.
    const std::string yaml = (dir_ / "ser2net.yaml").string();
    const std::string pidFile = (dir_ / "ser2net.pid").string();
    const std::string log = (dir_ / "ser2net.log").string();
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        // ser2net ends with the test or benchmark that started it, also when
        // that one dies or exits without stopping it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal will come; a changed parent
        // id reveals that case.
        if (::getppid() != parent) ::_exit(1);
        // Appending keeps the output of earlier runs in the log. The copies made by dup2 do not
        // inherit close-on-exec, so they stay open in ser2net.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        // -n: stay in the foreground; -u: no UUCP lock files in /var/lock.
        ::execlp("ser2net", "ser2net", "-n", "-u", "-c", yaml.c_str(), "-P", pidFile.c_str(),
                 static_cast<char*>(nullptr));
        std::perror("ser2net (is it installed? scripts/deps.sh)");
        ::_exit(127);
    }
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < giveUp) {
        int status = 0;
        // Catches a child that ended early, such as exit code 127 when ser2net is not installed.
        // waitpid has reaped it, so pid_ must be cleared or Stop() would signal a process id that
        // is no longer ours.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (ListeningOnLoopback(rfc2217Port_) && ListeningOnLoopback(tcpPort_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

void Ser2net::Pause() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void Ser2net::Resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void Ser2net::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::kill(pid_, SIGCONT);  // a paused one takes the SIGTERM only when it runs
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    // waitpid returns 0 while the child still runs. After five seconds SIGKILL, which cannot be
    // ignored, makes the blocking wait that follows finish.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > giveUp) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

// ---- relay --------------------------------------------------------------------

DelayRelay::DelayRelay(std::uint16_t targetPort, std::chrono::milliseconds oneWay, std::chrono::milliseconds jitter)
    : targetPort_(targetPort), oneWay_(oneWay), jitter_(jitter) {
    // The listener and the wake pipe must exist before the thread starts, since Serve() polls both
    // from its first turn.
    listen_ = ListenOnLoopback(4, &port_);
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { Serve(); });
}

DelayRelay::~DelayRelay() {
    const char stop = 1;
    // With nothing queued the thread sleeps in poll without a time limit, so a byte in the pipe is
    // what wakes it to leave.
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &stop, 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::close(listen_);
}

// A single thread owns both sockets and both queues, so they need no lock. Each turn sleeps until
// something arrives or the earliest chunk is due, takes a new client, reads what came in, then
// writes what is due.
void DelayRelay::Serve() {
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes;
    };
    int ends[2] = {-1, -1};       // client, server
    std::deque<Chunk> toward[2];  // toward[i]: waiting to be written to ends[i]
    std::minstd_rand random(std::random_device{}());
    // Counted in microseconds for finer steps: a jitter of 5 ms draws from -5000 to 5000, and zero
    // always draws 0. A negative jitter would make the range invalid.
    std::uniform_int_distribution<long long> spread(-jitter_.count() * 1000, jitter_.count() * 1000);
    // When a chunk is due: its hold, but never before the chunk ahead of it.
    const auto dueFor = [&](const std::deque<Chunk>& queue) {
        // With a hold of 50 ms and jitter of 10, a chunk read at 0 ms may be due at 58. One read
        // at 5 ms that draws -5 would be due at 50 and is raised to 58.
        Clock::time_point due = Clock::now() + oneWay_ + std::chrono::microseconds(spread(random));
        if (!queue.empty()) due = std::max(due, queue.back().due);
        return due;
    };
    const auto closePair = [&] {
        for (int& fd : ends) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
        toward[0].clear();
        toward[1].clear();
    };
    for (;;) {
        int timeout = -1;
        const Clock::time_point now = Clock::now();
        // Due times never decrease within a queue, so its front alone decides. With both queues
        // empty the timeout stays -1, which means no limit.
        for (const auto& queue : toward) {
            if (queue.empty()) continue;
            // Rounding up turns 2.3 ms into 3; rounding down would wake too early and then spin on
            // a zero timeout. An overdue chunk is clamped to 0, because a negative value would
            // wait forever.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(queue.front().due - now).count();
            const int ms = static_cast<int>(std::max<long long>(0, wait));
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
        // poll skips entries with a negative descriptor, so the slots of an absent pair are
        // harmless.
        pollfd fds[4] = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}, {ends[0], POLLIN, 0}, {ends[1], POLLIN, 0}};
        if (::poll(fds, 4, timeout) < 0) continue;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                closePair();  // one connection at a time: a new client replaces the old
                ends[0] = client;
                ends[1] = ConnectLoopback(targetPort_);
                if (ends[1] < 0) closePair();
            }
        }
        for (int side = 0; side < 2; ++side) {
            if (ends[side] < 0 || !(fds[2 + side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = ::read(ends[side], buffer, sizeof buffer);
            if (n <= 0) {
                closePair();  // either end closing closes both, as a network path would
                break;
            }
            // Bytes read from one end are queued for the other: the client is side 0, so its data
            // goes to toward[1].
            toward[1 - side].push_back({dueFor(toward[1 - side]), std::vector<char>(buffer, buffer + n)});
        }
        for (int side = 0; side < 2; ++side) {
            while (ends[side] >= 0 && !toward[side].empty() && toward[side].front().due <= Clock::now()) {
                const std::vector<char>& bytes = toward[side].front().bytes;
                // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a
                // SIGPIPE that would kill the test. A short send counts as failure too.
                if (::send(ends[side], bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(bytes.size())) {
                    // This empties the queue, so bytes no longer refers to anything and the loop
                    // must be left before pop_front.
                    closePair();
                    break;
                }
                toward[side].pop_front();
            }
        }
    }
    closePair();
}

// ---- listener -----------------------------------------------------------------

Listener::Listener(int backlog, bool ipv6) {
    if (!ipv6) {
        fd_ = ListenOnLoopback(backlog, &port_);
        return;
    }
    fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, backlog) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // A constructor that throws gets no destructor call, so the socket has to be closed here.
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot listen on [::1]");
    }
    port_ = ntohs(address.sin6_port);
}

Listener::~Listener() { ::close(fd_); }

// A failed poll also gives -1. The caller owns the returned descriptor and has to close it.
int Listener::Accept(std::chrono::milliseconds timeout) {
    pollfd fds{fd_, POLLIN, 0};
    if (::poll(&fds, 1, static_cast<int>(timeout.count())) <= 0) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

HostileServer::HostileServer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    // Started in the body, once the listener is already listening and stop_ is set up; clients can
    // connect as soon as the constructor returns.
    thread_ = std::thread([this] { Serve(); });
}

HostileServer::~HostileServer() {
    stop_.store(true);
    thread_.join();
}

void HostileServer::Serve() {
    int fd = -1;
    // The ten seconds cover both waiting for a client and serving it. Accepting in 20 ms slices
    // lets the destructor's stop flag be noticed quickly.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (fd < 0 && !stop_.load() && Clock::now() < end) fd = listener_.Accept(std::chrono::milliseconds(20));
    if (fd < 0) return;
    const Behaviour& b = behaviour_;
    bool streaming = b.startOn < 0;
    std::size_t greeted = 0;
    Clock::time_point next = Clock::now();
    // Each turn ends in a poll of at most 5 ms, which bounds how late the stop flag, the deadline
    // and the next stream time are noticed.
    while (!stop_.load() && Clock::now() < end) {
        std::uint8_t in[4096];
        const ssize_t n = ::recv(fd, in, sizeof in, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) break;  // the client is gone
        // Input is discarded apart from this search. When nothing was received n is -1 and the
        // loop does not run.
        for (ssize_t i = 0; i < n && !streaming; ++i) streaming = in[i] == b.startOn;
        // What to send now: the rest of the greeting, else the stream when due.
        const std::vector<std::uint8_t>& out = greeted < b.greeting.size() ? b.greeting : b.stream;
        // A greeting may go out in pieces: if 4 of 10 bytes were accepted, the next send starts at
        // offset 4 with 6 left.
        const std::size_t from = greeted < b.greeting.size() ? greeted : 0;
        const bool due = &out == &b.greeting || (streaming && !out.empty() && Clock::now() >= next);
        if (due) {
            const ssize_t sent = ::send(fd, out.data() + from, out.size() - from, MSG_DONTWAIT | MSG_NOSIGNAL);
            // A full send buffer is no failure; the same bytes are tried again on a later turn.
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
            if (sent > 0 && &out == &b.greeting) greeted += static_cast<std::size_t>(sent);
            if (sent > 0 && &out == &b.stream) next = Clock::now() + b.every;
        }
        // Wait for the client, or for room to send when flooding.
        pollfd fds{fd, static_cast<short>(POLLIN | (due && b.every.count() == 0 ? POLLOUT : 0)), 0};
        ::poll(&fds, 1, 5);
    }
    ::close(fd);
}

std::size_t PeakMemoryKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // For "VmHWM:    5120 kB" the text after the six-character label goes to stoul, which skips
    // the blanks and stops at the unit, giving 5120. Without such a line the result is 0.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
    return 0;
}

}  // namespace tarkel::network_test
