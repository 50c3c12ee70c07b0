#include "metrics_server.h"

#include <QTimer>
#if TARKEL_METRICS_HTTP
#  include <QHostAddress>
#  include <QHttpServer>
#  include <QHttpServerResponse>
#  include <QLoggingCategory>
#endif

#include "output_files.h"

namespace tarkel::runner {

MetricsPublisher::MetricsPublisher(const MetricsCollector& collector, std::string host, std::uint16_t port,
                                   std::string file)
    : collector_(collector), host_(std::move(host)), port_(port), file_(std::move(file)) {}

MetricsPublisher::~MetricsPublisher() {
    quit();
    wait();
}

std::string MetricsPublisher::Start() {
    std::future<std::string> listening = listening_.get_future();
    start();
    std::string why = listening.get();
    if (!why.empty()) wait();
    return why;
}

std::string MetricsPublisher::Stop() {
    quit();
    wait();
    return WriteFile();
}

std::string MetricsPublisher::WriteFile() const {
    return file_.empty() ? std::string() : WriteWholeFile(file_, collector_.Text());
}

void MetricsPublisher::run() {
    // Both live and die on this thread.
    QTimer fileTimer;
#if TARKEL_METRICS_HTTP
    QHttpServer server;
    if (!host_.empty()) {
        // A server that cannot listen is one line of ours; Qt's own warning
        // would be a second.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.httpserver=false"));
        server.route("/metrics", [this] {
            return QHttpServerResponse("text/plain; version=0.0.4; charset=utf-8",
                                       QByteArray::fromStdString(collector_.Text()));
        });
        if (server.listen(QHostAddress(QString::fromStdString(host_)), port_) == 0) {
            listening_.set_value("cannot listen on " + host_ + ":" + std::to_string(port_) +
                                 " (port in use, or not an address of this machine)");
            return;
        }
    }
#endif
    if (!file_.empty()) {
        // A file that cannot be written now is said at the end of the run.
        QObject::connect(&fileTimer, &QTimer::timeout, [this] { WriteFile(); });
        fileTimer.start(kMetricsFileInterval);
    }
    listening_.set_value({});
    exec();
}

}  // namespace tarkel::runner
