// The connect of a network line, for both platforms: the name lookup, then
// the addresses in turn, each with its share of the time left, and the reason
// of a failure as the open reports it. The platform files connect one address
// and name its errors.
#include <string>

#include "net_socket.h"

namespace tarkel::devlib {

SocketOpen ConnectTcp(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
    SocketOpen open;
    if (std::string failure = StartSockets(); !failure.empty()) {
        open.status = OpenStatus::NetworkFailed;
        open.detail = std::move(failure);
        return open;
    }
    const Resolved resolved = ResolveBounded(host, port, deadline);
    if (resolved.addresses.empty()) {
        open.status = resolved.late       ? OpenStatus::TimedOut
                      : resolved.notFound ? OpenStatus::NoSuchHost
                                          : OpenStatus::NetworkFailed;
        open.detail = resolved.error;
        open.osError = resolved.code;
        return open;
    }
    int error = 0;
    const std::size_t count = resolved.addresses.size();
    for (std::size_t i = 0; i < count; ++i) {
        // An equal share of what is left for each address still to try: one
        // that never answers costs its share, not the whole bound. One that
        // fails at once (refused, no route) leaves its share to the rest.
        const Clock::time_point started = Clock::now();
        const Clock::time_point share =
            deadline <= started ? deadline : started + (deadline - started) / static_cast<int>(count - i);
        std::unique_ptr<TcpSocket> socket = ConnectAddress(resolved.addresses[i], share, &error);
        if (!socket) continue;
        open.handshake = std::chrono::duration_cast<Micros>(Clock::now() - started);
        open.status = OpenStatus::Ok;
        open.socket = std::move(socket);
        return open;
    }
    // The last address tried speaks for all: with a name of several
    // addresses, it is the one that had the most time.
    const ConnectError failure = DescribeConnectError(error);
    open.status = failure.status;
    open.osError = error;
    open.detail = "connect to " + host + " port " + std::to_string(port) + ": " + failure.text;
    return open;
}

}  // namespace tarkel::devlib
