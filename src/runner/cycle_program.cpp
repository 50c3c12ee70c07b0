#include "cycle_program.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <map>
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
        const bool opened = capture_.Open(
            *options.capture,
            [&err, &failed](const std::string& error) {
                failed = true;
                err << "tarkel_cycle: capture stopped: " << error << '\n' << std::flush;
            },
            options.captureRing);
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

    // Puts what is buffered on the disk (a checkpoint).
    void Flush() {
        if (installed_) capture_.Flush();
    }

private:
    std::ostream& err_;
    capture::CaptureFile capture_;
    std::atomic<bool> failed_ = false;
    bool installed_ = false;
};

// Called on the thread that opened: the library keeps the reason per thread.
std::string WhyNotOpen(const RunOptions& options) {
    std::string why = "cannot open port " + options.port + " at " + std::to_string(options.baud) + " baud";
    char reason[512] = {};
    if (Tarkel_GetOpenError(reason, sizeof reason, nullptr) != TARKEL_OPEN_OK && reason[0] != '\0') {
        why += ": ";
        why += reason;
    }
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
    const std::chrono::milliseconds interval =
        options.progressInterval.value_or(io.outIsTerminal ? kTerminalProgressInterval : kPlainProgressInterval);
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

// The checkpoints of a run (--checkpoint): the CSV and JSON reports asked for,
// as the run stands, each written whole and marked as a checkpoint, and the
// capture's packets put on the disk. Only reports that are regular files
// take checkpoints: a FIFO's or a terminal's reader gets the final report
// alone. A checkpoint that cannot be written is
// said on the error output when its reason is new (a full disk once, not at
// every interval) and the run goes on: only the final reports decide whether
// the outputs are complete. The HTML page is drawn at the end only.
class RunCheckpoints {
public:
    RunCheckpoints(const RunSettings& settings, const RunStatistics& statistics, const callstats::RunSeries& series,
                   RunCapture& capture, const ProgramIo& io)
        : settings_(settings), statistics_(statistics), series_(series), capture_(capture), io_(io) {}

    void Take(std::uint64_t passes, const OutageLog& outages) {
        capture_.Flush();
        RunSettings settings = settings_;
        settings.passes = passes;
        settings.outages = outages;
        settings.checkpointTime = IsoLocalNow();
        callstats::RunSeries series = series_;  // the minute under way summarised in the copy only
        series.CloseMinutes();
        const RunOptions& options = *settings.options;
        const RunReport report{settings, &statistics_, JudgeRates(options, statistics_), &series};
        for (const ReportTarget& target : options.reports) {
            if (target.format == ReportFormat::Html || !ReplacedWhole(target.path)) continue;
            const std::string content = target.format == ReportFormat::Csv ? CsvReport(report) : JsonReport(report);
            std::string why = WriteWholeFile(target.path, content);
            std::string& said = said_[target.path];
            if (!why.empty() && why != said)
                io_.err << "tarkel_cycle: cannot write a checkpoint: " << why << '\n' << std::flush;
            said = why;
        }
    }

private:
    const RunSettings& settings_;
    const RunStatistics& statistics_;
    const callstats::RunSeries& series_;
    RunCapture& capture_;
    const ProgramIo& io_;
    std::map<std::string, std::string> said_;  // by report path: the last failure said, empty after a success
};

struct RunOutcome {
    std::uint64_t passes;
    StopCause stoppedBy;
    OutageLog outages;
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

// The metrics of a run (--metrics-listen, --metrics-file): the collector
// and the thread that publishes it, from before the port opens to after the
// run. The thread's event loop needs an application object; the main thread
// never runs its loop. Without either option it does nothing.
class RunMetrics {
public:
    explicit RunMetrics(const RunOptions& options) : options_(options) {}

    // Listens before anything touches the bus, so that a port in use is a
    // usage error; empty, or why the metrics cannot be served.
    std::string Start() {
        if (!options_.Metrics()) return {};
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "tarkel_cycle";
            static char* argv[] = {name, nullptr};
            application_.emplace(argc, argv);
        }
        collector_ =
            std::make_unique<MetricsCollector>(options_.bench.empty() ? HostName() : options_.bench, options_.port);
        publisher_ = std::make_unique<MetricsPublisher>(*collector_, options_.metricsHost, options_.metricsPort,
                                                        options_.metricsFile);
        return publisher_->Start();
    }

    // What the run is about to do: its addresses and operations (the status
    // query first), the minimum rates, the firmware the probe found, the
    // start. From here on the figures say the run is running.
    void Declare(const RunSettings& settings) {
        if (!collector_) return;
        std::vector<Operation> operations{Operation::Query};
        operations.insert(operations.end(), options_.operations.begin(), options_.operations.end());
        collector_->Declare(settings.addresses, operations);
        for (Operation operation : operations)
            if (options_.HasMinRate(operation)) collector_->SetMinRate(operation, options_.MinRate(operation));
        for (const auto& [address, text] : settings.firmware) collector_->SetFirmware(address, text);
        collector_->SetStartTime(std::chrono::system_clock::now());
        collector_->SetRunning(true);
    }

    // Fed by the engine's host while the run lasts; null without metrics.
    MetricsCollector* Collector() { return collector_.get(); }

    // The run is over: the final figures are served --metrics-linger longer,
    // then the server stops and the file is written a last time. False when
    // that file could not be written (said on the error output).
    bool Finish(const ProgramIo& io) {
        if (!collector_) return true;
        collector_->SetRunning(false);
        if (!options_.metricsHost.empty()) std::this_thread::sleep_for(options_.metricsLinger);
        if (std::string why = publisher_->Stop(); !why.empty()) {
            io.err << "tarkel_cycle: cannot write the metrics file: " << why << '\n' << std::flush;
            return false;
        }
        return true;
    }

private:
    const RunOptions& options_;
    std::optional<QCoreApplication> application_;
    std::unique_ptr<MetricsCollector> collector_;
    std::unique_ptr<MetricsPublisher> publisher_;
};

// --probe, or no --addresses: every address reset in turn as Connect does;
// the addresses to test and their firmware go into `settings`. Empty, or why
// the run cannot go on.
std::string ProbeIfAsked(const RunOptions& options, TARKEL_HANDLE port, LogFile& log, RunSettings& settings) {
    if (!options.Probes()) return {};
    unsigned char reply[TARKEL_REPLY_SIZE] = {};
    const ProbeResult probe = ProbeBus(port, reply, log);
    if (std::string why = ChooseAddresses(options, probe, settings.addresses); !why.empty()) return why;
    for (int address : settings.addresses) settings.firmware[address] = probe.firmware.at(address);
    return {};
}

RunOutcome RunEngine(const RunOptions& options, const RunSettings& settings, std::atomic<int>& running,
                     std::atomic<TARKEL_HANDLE>& port, LogFile& log, RunStatistics& statistics,
                     callstats::RunSeries& series, RunCapture& capture, const ProgramIo& io,
                     MetricsCollector* metrics) {
    const std::vector<int>& addresses = settings.addresses;
    unsigned char reply[TARKEL_REPLY_SIZE] = {};  // handed to the library, never read
    cycle::TestCounters counters;
    const cycle::CycleShared shared{running, counters, port, reply};
    ProgressLine progress = MakeProgressLine(options, io);
    RunnerHost host(options, addresses, running, log, statistics, series, progress, port, io.err);
    host.FeedMetrics(metrics);
    for (const auto& [address, firmware] : settings.firmware) host.Answered(address);  // the start's probe
    RunCheckpoints checkpoints(settings, statistics, series, capture, io);
    host.SetCheckpoint([&checkpoints, &host] { checkpoints.Take(host.Passes(), host.Outages()); },
                       options.checkpointInterval);
    checkpoints.Take(0, {});  // from the start on, a killed run leaves a report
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

    // The outputs first: a file that cannot be written or a metrics port in
    // use is refused before the port opens.
    if (std::string why = CheckOutputFiles(options); !why.empty()) return Refuse(io, why);
    RunMetrics metrics(options);
    if (std::string why = metrics.Start(); !why.empty()) return Refuse(io, "--metrics-listen: " + why);
    if (!options.metricsHost.empty()) io.out << "metrics: " << MetricsUrl(options) << '\n' << std::flush;
    LogFile log;  // one that cannot be opened is said there; the run goes on without it
    log.Open(options.logFile, io.err);
    g_english.store(options.english ? 1 : 0);

    OpenPort port(options);
    if (port.Handle().load() == nullptr) return Refuse(io, WhyNotOpen(options));
    RunCapture capture(options, io);  // from the probe on; closing the port sends no frame
    RunSettings settings{&options, options.addresses, {}, {}, {}, 0, StopCause::Signal, {}, {}};
    if (std::string why = ProbeIfAsked(options, port.Handle().load(), log, settings); !why.empty())
        return Refuse(io, why);

    RunStatistics statistics;
    callstats::RunSeries series;
    settings.startTime = IsoLocalNow();
    metrics.Declare(settings);
    const RunOutcome outcome =
        RunEngine(options, settings, running, port.Handle(), log, statistics, series, capture, io, metrics.Collector());
    settings.endTime = IsoLocalNow();
    settings.passes = outcome.passes;
    settings.stoppedBy = outcome.stoppedBy;
    settings.outages = outcome.outages;

    bool complete = log.Close();
    complete = capture.Finish() && complete;
    complete = metrics.Finish(io) && complete;
    RunReport report{settings, &statistics, JudgeRates(options, statistics), &series};
    io.out << RunSummary(report) << std::flush;
    complete = WriteReports(options, report, io) && complete;
    return complete ? report.ExitCode() : kExitOutputIncomplete;
}

}  // namespace tarkel::runner
