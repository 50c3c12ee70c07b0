#include "cycle_program.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "bus_probe.h"
#include "capture_file.h"
#include "cycle_engine.h"
#include "message.h"
#include "metrics.h"
#include "metrics_server.h"
#include "output_files.h"
#include "port_names.h"
#include "progress_line.h"
#include "report_html.h"
#include "report_writers.h"
#include "run_options.h"
#include "run_report.h"
#include "run_summary.h"
#include "runner_host.h"
#include "tarkel_trace.h"

namespace tarkel::runner {
namespace {

// Closes the port when the program leaves, whichever way.
class OpenPort {
public:
    explicit OpenPort(const RunOptions& options)
        : handle_(Tarkel_CommOpenWithBaud(options.port.c_str(), options.baud)) {}
    ~OpenPort() {
        if (TARKEL_HANDLE handle = handle_.exchange(nullptr)) Tarkel_CommClose(handle);
    }
    OpenPort(const OpenPort&) = delete;
    OpenPort& operator=(const OpenPort&) = delete;

    std::atomic<TARKEL_HANDLE>& Handle() { return handle_; }

private:
    std::atomic<TARKEL_HANDLE> handle_;
};

// --capture: every frame of the run, the probes included, through the
// library's trace hook. A capture that cannot be written is said once on
// standard error (when it cannot be created, when a write fails, or when it
// cannot be completed at the close) and the run goes on without it; the
// program then ends with kExitOutputIncomplete. The hook is taken off before
// the file is closed.
class RunCapture {
public:
    RunCapture(const RunOptions& options, const ProgramIo& io) : err_(io.err) {
        if (!options.capture) return;
        std::ostream& err = io.err;
        std::atomic<bool>& failed = failed_;
        // Told inside a library call: it only writes the line.
        const bool opened = capture_.Open(*options.capture, [&err, &failed](const std::string& error) {
            failed = true;
            err << "tarkel_cycle: capture stopped: " << error << '\n' << std::flush;
        });
        if (!opened) {
            failed_ = true;
            err << "tarkel_cycle: cannot write the capture file: " << capture_.Error() << '\n' << std::flush;
            return;
        }
        installed_ = Tarkel_SetTraceHandler(&capture::CaptureFile::Handler, &capture_) == TARKEL_OK;
    }
    ~RunCapture() { Finish(); }
    RunCapture(const RunCapture&) = delete;
    RunCapture& operator=(const RunCapture&) = delete;

    // Takes the hook off and closes the file; true when the capture is
    // complete (or none was asked for).
    bool Finish() {
        if (installed_) {
            installed_ = false;
            Tarkel_SetTraceHandler(nullptr, nullptr);
            if (!capture_.Close() && !failed_) {
                failed_ = true;
                err_ << "tarkel_cycle: capture not complete: " << capture_.Error() << '\n' << std::flush;
            }
        }
        return !failed_;
    }

private:
    std::ostream& err_;
    capture::CaptureFile capture_;
    std::atomic<bool> failed_ = false;
    bool installed_ = false;
};

// The library says no more than that the open failed; a COMn without its
// link in an existing port directory is worth naming, as the library's own
// rule (bus::RouteComPort) has it.
std::string WhyNotOpen(const RunOptions& options) {
    std::string why = "cannot open port " + options.port + " at " + std::to_string(options.baud) + " baud";
#if !defined(_WIN32)
    if (const auto n = bus::ParseComName(options.port)) {
        const bus::ComPath routed = bus::RouteComPort(*n, bus::PortDirectory());
        if (routed.route == bus::ComRoute::NoSuchPort) why += ": no such port (" + routed.path + " is missing)";
    }
#endif
    return why;
}

int Refuse(const ProgramIo& io, const std::string& message) {
    io.err << "tarkel_cycle: " << message << '\n' << std::flush;
    return kExitUsage;
}

std::string CheckOutputFiles(const RunOptions& options) {
    for (const ReportTarget& report : options.reports)
        if (std::string why = WhyNotWritable(report.path); !why.empty()) return "cannot write the report: " + why;
    if (!options.logFile.empty())
        if (std::string why = WhyNotWritable(options.logFile); !why.empty()) return "cannot write the log: " + why;
    if (!options.metricsFile.empty())
        if (std::string why = WhyNotWritable(options.metricsFile); !why.empty())
            return "cannot write the metrics file: " + why;
    return {};
}

// The addresses to test, or an error: with --addresses and --probe every
// listed address must have answered; without --addresses, those that did.
std::string ChooseAddresses(const RunOptions& options, const ProbeResult& probe, std::vector<int>& addresses) {
    if (options.addresses.empty()) {
        if (probe.answered.empty()) return "no device answered the probe on " + options.port;
        addresses = probe.answered;
        return {};
    }
    for (int address : options.addresses)
        if (std::find(probe.answered.begin(), probe.answered.end(), address) == probe.answered.end())
            return "address " + std::to_string(address) + " did not answer the probe on " + options.port;
    addresses = options.addresses;
    return {};
}

ProgressLine MakeProgressLine(const RunOptions& options, const ProgramIo& io) {
    const auto interval = options.progressSeconds
                              ? std::chrono::milliseconds(static_cast<std::int64_t>(*options.progressSeconds * 1000.0))
                              : (io.outIsTerminal ? std::chrono::milliseconds(kTerminalProgressInterval)
                                                  : std::chrono::milliseconds(kPlainProgressInterval));
    return ProgressLine(io.out, io.outIsTerminal, interval, !options.quiet);
}

// The HTML pages are drawn from the JSON report: the one asked for, or one
// written to a temporary folder for them. A page that cannot be made is one
// line on the error output; the other reports stand. True when every page
// was made.
bool WriteHtmlReports(const RunOptions& options, const RunReport& report, const ProgramIo& io) {
    bool complete = true;
    const auto json = std::find_if(options.reports.begin(), options.reports.end(),
                                   [](const ReportTarget& target) { return target.format == ReportFormat::Json; });
    QTemporaryDir temporary;
    std::string jsonPath = json != options.reports.end() ? json->path : std::string();
    for (const ReportTarget& target : options.reports) {
        if (target.format != ReportFormat::Html) continue;
        std::string why;
        if (jsonPath.empty()) {
            jsonPath = temporary.filePath(QStringLiteral("run.json")).toStdString();
            why = temporary.isValid() ? WriteWholeFile(jsonPath, JsonReport(report)) : "no temporary folder";
            if (!why.empty()) jsonPath.clear();
        }
        if (why.empty()) why = MakeHtmlReport(jsonPath, target.path);
        if (why.empty()) {
            io.out << "report: " << target.path << '\n';
        } else {
            complete = false;
            io.err << "tarkel_cycle: no HTML report " << target.path << ": " << why << '\n' << std::flush;
        }
    }
    return complete;
}

// Every report asked for; one that cannot be written is one line on the
// error output and the others are still written. True when all were.
bool WriteReports(const RunOptions& options, const RunReport& report, const ProgramIo& io) {
    bool complete = true;
    for (const ReportTarget& target : options.reports) {
        if (target.format == ReportFormat::Html) continue;
        const std::string content = target.format == ReportFormat::Csv ? CsvReport(report) : JsonReport(report);
        if (std::string why = WriteWholeFile(target.path, content); !why.empty()) {
            complete = false;
            io.err << "tarkel_cycle: cannot write the report: " << why << '\n' << std::flush;
            continue;
        }
        io.out << "report: " << target.path << '\n';
    }
    return WriteHtmlReports(options, report, io) && complete;
}

struct RunOutcome {
    std::uint64_t passes;
    StopCause stoppedBy;
    OutageLog outages;
};

// The metrics of a run (--metrics-listen, --metrics-file): the collector
// and the thread that publishes it. The thread's event loop needs an
// application object; the main thread never runs its loop.
struct Metrics {
    std::optional<QCoreApplication> application;
    std::unique_ptr<MetricsCollector> collector;
    std::unique_ptr<MetricsPublisher> publisher;
};

std::string HostName() {
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? std::string("unknown") : name.toStdString();
}

// "http://127.0.0.1:9464/metrics", "http://[::1]:9464/metrics".
std::string MetricsUrl(const RunOptions& options) {
    const bool v6 = options.metricsHost.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + options.metricsHost + "]" : options.metricsHost) + ":" +
           std::to_string(options.metricsPort) + "/metrics";
}

// Listens before anything touches the bus, so that a port in use is a usage error.
std::string StartMetrics(const RunOptions& options, Metrics& metrics) {
    if (!options.Metrics()) return {};
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tarkel_cycle";
        static char* argv[] = {name, nullptr};
        metrics.application.emplace(argc, argv);
    }
    metrics.collector =
        std::make_unique<MetricsCollector>(options.bench.empty() ? HostName() : options.bench, options.port);
    metrics.publisher = std::make_unique<MetricsPublisher>(*metrics.collector, options.metricsHost, options.metricsPort,
                                                           options.metricsFile);
    return metrics.publisher->Start();
}

RunOutcome RunEngine(const RunOptions& options, const std::vector<int>& addresses, std::atomic<int>& running,
                     std::atomic<TARKEL_HANDLE>& port, LogFile& log, RunStatistics& statistics,
                     callstats::RunSeries& series, const ProgramIo& io, MetricsCollector* metrics) {
    unsigned char reply[TARKEL_REPLY_SIZE] = {};  // handed to the library, never read
    cycle::TestCounters counters;
    const cycle::CycleShared shared{running, counters, port, reply};
    ProgressLine progress = MakeProgressLine(options, io);
    RunnerHost host(options, addresses, running, log, statistics, series, progress, port, io.err);
    host.FeedMetrics(metrics);
    cycle::RunCycleTest(host, shared);
    series.CloseMinutes();
    progress.Finish(host.Snapshot());
    return {host.Passes(), host.StoppedBy(), host.Outages()};
}

}  // namespace

int RunCycleProgram(std::span<const std::string> args, std::atomic<int>& running, const ProgramIo& io) {
    const ParsedOptions parsed = ParseRunOptions(args);
    if (!parsed.error.empty()) return Refuse(io, parsed.error);
    const RunOptions& options = parsed.options;
    if (options.help) {
        io.out << HelpText();
        return kExitAllMet;
    }
    if (std::string why = CheckOutputFiles(options); !why.empty()) return Refuse(io, why);
    Metrics metrics;
    if (std::string why = StartMetrics(options, metrics); !why.empty()) return Refuse(io, "--metrics-listen: " + why);
    if (!options.metricsHost.empty()) io.out << "metrics: " << MetricsUrl(options) << '\n' << std::flush;
    LogFile log;
    if (std::string why = log.Open(options.logFile); !why.empty()) return Refuse(io, why);
    g_english.store(options.english ? 1 : 0);

    OpenPort port(options);
    if (port.Handle().load() == nullptr) return Refuse(io, WhyNotOpen(options));
    RunCapture capture(options, io);  // from the probe on; closing the port sends no frame

    RunSettings settings{&options, options.addresses, {}, {}, {}, 0, StopCause::Signal, {}};
    if (options.Probes()) {
        unsigned char probeReply[TARKEL_REPLY_SIZE] = {};
        const ProbeResult probe = ProbeBus(port.Handle().load(), probeReply, log);
        if (std::string why = ChooseAddresses(options, probe, settings.addresses); !why.empty()) return Refuse(io, why);
        for (int address : settings.addresses) settings.firmware[address] = probe.firmware.at(address);
    }

    RunStatistics statistics;
    settings.startTime = IsoLocalNow();
    if (metrics.collector) {
        MetricsCollector& collector = *metrics.collector;
        std::vector<Operation> operations{Operation::Query};
        operations.insert(operations.end(), options.operations.begin(), options.operations.end());
        collector.Declare(settings.addresses, operations);
        for (Operation operation : operations)
            if (options.HasMinRate(operation)) collector.SetMinRate(operation, options.MinRate(operation));
        for (const auto& [address, text] : settings.firmware) collector.SetFirmware(address, text);
        collector.SetStartTime(std::chrono::system_clock::now());
        collector.SetRunning(true);
    }
    callstats::RunSeries series;
    const RunOutcome outcome = RunEngine(options, settings.addresses, running, port.Handle(), log, statistics, series,
                                         io, metrics.collector.get());
    settings.endTime = IsoLocalNow();
    bool complete = capture.Finish();
    if (metrics.collector) {
        metrics.collector->SetRunning(false);
        if (!options.metricsHost.empty()) std::this_thread::sleep_for(options.metricsLinger);
        if (std::string why = metrics.publisher->Stop(); !why.empty()) {
            complete = false;
            io.err << "tarkel_cycle: cannot write the metrics file: " << why << '\n' << std::flush;
        }
    }
    settings.passes = outcome.passes;
    settings.stoppedBy = outcome.stoppedBy;
    settings.outages = outcome.outages;

    RunReport report{settings, &statistics, JudgeRates(options, statistics), &series};
    io.out << RunSummary(report) << std::flush;
    complete = WriteReports(options, report, io) && complete;
    return complete ? report.ExitCode() : kExitOutputIncomplete;
}

}  // namespace tarkel::runner
