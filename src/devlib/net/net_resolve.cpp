// Name lookup with a deadline, for both platforms: getaddrinfo has no timeout
// of its own, so it runs on a detached thread and the open waits for it at
// most until its deadline. A late answer is dropped by that thread.
#if defined(_WIN32)
#  include "windows_api.h"
#else
#  include <netdb.h>
#  include <sys/socket.h>
#endif

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "net_socket.h"

namespace tarkel::devlib {
namespace {

struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    Resolved result;
};

std::string LookupError(int code) {
#if defined(_WIN32)
    return "error " + std::to_string(code);
#else
    return ::gai_strerror(code);
#endif
}

void RunLookup(const std::shared_ptr<Lookup>& lookup, const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    Resolved result;
    const int code = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (code != 0) {
        result.error = "cannot resolve " + host + ": " + LookupError(code);
        result.code = code;
        // The name servers say there is no such name, or cannot say now:
        // either way the name does not resolve. What is left (no memory, a
        // system error) is the machine's own failure.
        result.notFound = code == EAI_NONAME || code == EAI_AGAIN || code == EAI_FAIL
#if defined(EAI_NODATA) && EAI_NODATA != EAI_NONAME
                          || code == EAI_NODATA
#endif
#if defined(EAI_ADDRFAMILY)
                          || code == EAI_ADDRFAMILY
#endif
            ;
    } else {
        for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
            if (a->ai_addrlen > sizeof(SocketAddress::bytes)) continue;
            SocketAddress address;
            address.family = a->ai_family;
            address.length = static_cast<int>(a->ai_addrlen);
            std::memcpy(address.bytes, a->ai_addr, a->ai_addrlen);
            result.addresses.push_back(address);
        }
        ::freeaddrinfo(list);
        if (result.addresses.empty()) {
            result.error = "no address for " + host;
            result.notFound = true;
        }
    }
    std::lock_guard lock(lookup->mutex);
    lookup->result = std::move(result);
    lookup->finished = true;
    lookup->done.notify_all();
}

}  // namespace

Resolved ResolveBounded(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host, port] { RunLookup(lookup, host, port); }).detach();
    } catch (const std::system_error&) {
        Resolved none;
        none.error = "no thread for the name lookup";
        return none;
    }
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; })) {
        Resolved late;
        late.error = "the name " + host + " did not resolve within the open's time limit";
        late.late = true;
        return late;
    }
    return std::move(lookup->result);
}

}  // namespace tarkel::devlib
