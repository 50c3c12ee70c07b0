// Publishes the collector's text while the run lasts: over HTTP at /metrics
// (Qt HTTP Server; builds without it, as for Windows, have the file only) and/or
// to a file every 10 s for node_exporter's textfile collector. The engine runs on the main thread without an event
// loop, so the server and the file timer live on a thread of their own with its own event loop; they only read the
// collector, which has its own lock.
#pragma once

#include <QThread>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>

#include "metrics.h"

namespace tarkel::runner {

class MetricsPublisher : public QThread {
public:
    // An empty host: no HTTP server. An empty file: no file.
    MetricsPublisher(const MetricsCollector& collector, std::string host, std::uint16_t port, std::string file);
    ~MetricsPublisher() override;

    // Starts the thread and, with a host, listens there. Empty on success,
    // otherwise why the server could not listen (the thread has then ended).
    std::string Start();
    // Ends the server and the timer, waits for the thread, and writes the file
    // a last time (empty, or why it could not be written).
    std::string Stop();

protected:
    void run() override;

private:
    std::string WriteFile() const;

    const MetricsCollector& collector_;
    const std::string host_;
    const std::uint16_t port_;
    const std::string file_;
    std::promise<std::string> listening_;
};

}  // namespace tarkel::runner
