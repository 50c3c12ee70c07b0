/*
 * Counts device calls per address and operation and renders the totals as Prometheus text.
 * RecordCall and RecordPass add to the counters, the setters replace single values, and Text walks
 * the maps once per metric family. One mutex guards whatever changes after construction, so
 * recording and rendering may run on different threads. The helpers at the top build the text:
 * Family writes the headers and samples, Label does the escaping.
 */
#include "metrics.h"

#include <charconv>
#include <chrono>

namespace tarkel::runner {
namespace {

// The shortest text that reads back as the same double, without an exponent
// (a start time reads better as 1765000000.25 than as 1.76500000025e+09).
std::string Number(double value) {
    // The largest double has 309 digits before the point and the smallest need about 330
    // characters, so to_chars does not run out of room.
    char buffer[400];  // fixed notation of any finite double fits
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

// One metric family: HELP and TYPE, then its samples.
class Family {
public:
    // The header goes out on construction, so a family's samples must be written before the next
    // Family is created. The format wants the lines of one metric together, which is why Text
    // loops over the series again for each family.
    Family(std::string& out, const char* name, const char* type, const char* help) : out_(out), name_(name) {
        out_ += "# HELP " + name_ + ' ' + help + "\n# TYPE " + name_ + ' ' + type + '\n';
    }
    // `labels` is the inside of the braces, already escaped.
    void Sample(const std::string& labels, const std::string& value, const char* suffix = "") {
        out_ += name_ + suffix + '{' + labels + "} " + value + '\n';
    }

private:
    std::string& out_;
    std::string name_;
};

// Takes the raw value and escapes it here; passing text that is already escaped would double its
// backslashes.
std::string Label(const char* name, std::string_view value) {
    return std::string(name) + "=\"" + EscapeLabelValue(value) + '"';
}

std::string OperationLabel(int index) {
    return Label("operation", cycle::OperationName(cycle::kAllOperations[static_cast<std::size_t>(index)]));
}

}  // namespace

std::string EscapeLabelValue(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    // Working byte by byte leaves UTF-8 intact, since no byte of a multi-byte character equals one
    // of these three ASCII characters.
    for (char c : value) {
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '"': escaped += "\\\""; break;
            case '\n': escaped += "\\n"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

MetricsCollector::MetricsCollector(std::string bench, std::string port)
    : bench_(std::move(bench)), port_(std::move(port)) {}

void MetricsCollector::Declare(const std::vector<int>& addresses, const std::vector<Operation>& operations) {
    std::lock_guard lock(mutex_);
    // Indexing the map creates a missing series with zero counts and leaves an existing one as it
    // is, so declaring a pair twice loses nothing.
    for (int address : addresses)
        for (Operation operation : operations) series_[{address, static_cast<int>(cycle::IndexOf(operation))}];
}

void MetricsCollector::SetMinRate(Operation operation, double percent) {
    std::lock_guard lock(mutex_);
    minRates_[static_cast<int>(cycle::IndexOf(operation))] = percent;
}

void MetricsCollector::SetFirmware(int address, const std::string& text) {
    std::lock_guard lock(mutex_);
    firmware_[address] = text;
}

void MetricsCollector::SetStartTime(std::chrono::system_clock::time_point start) {
    std::lock_guard lock(mutex_);
    startSeconds_ = std::chrono::duration<double>(start.time_since_epoch()).count();
}

void MetricsCollector::SetRunning(bool running) {
    std::lock_guard lock(mutex_);
    running_ = running;
}

void MetricsCollector::SetOutages(const OutageFigures& figures) {
    std::lock_guard lock(mutex_);
    outages_ = figures;
}

void MetricsCollector::RecordCall(Operation operation, int address, int result, std::chrono::microseconds elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    std::lock_guard lock(mutex_);
    // A pair that was not declared gets its series here, on its first call.
    Series& series = series_[{address, static_cast<int>(cycle::IndexOf(operation))}];
    ++series.attempts;
    if (result == 0) {
        ++series.successes;
    } else {
        // Each failure lands in exactly one reason, so attempts equal successes plus the sum of
        // the failures.
        ++series.failures[static_cast<std::size_t>(ClassifyFailure(result))];
    }
    // Finds the first bound that is not below the time; a time equal to a bound belongs to it, as
    // "le" demands. A call of 3 ms passes 0.001 and 0.0025 and stops at 0.005, index 2. One of 3 s
    // passes all eleven bounds and is counted in no bucket.
    std::size_t bucket = 0;
    while (bucket < kResponseTimeBuckets.size() && seconds > kResponseTimeBuckets[bucket]) ++bucket;
    if (bucket < kResponseTimeBuckets.size()) ++series.buckets[bucket];  // beyond the last: only +Inf
    series.secondsSum += seconds;
}

void MetricsCollector::RecordPass() {
    std::lock_guard lock(mutex_);
    ++passes_;
}

std::string MetricsCollector::Text() const {
    // Held until the text is complete, so the figures belong to one moment; a call being recorded
    // meanwhile waits.
    std::lock_guard lock(mutex_);
    const std::string run = Label("bench", bench_) + ',' + Label("port", port_);
    auto callLabels = [&](const Key& key) {
        return run + ',' + Label("address", std::to_string(key.first)) + ',' + OperationLabel(key.second);
    };
    std::string out;

    Family attempts(out, "tarkel_cycle_attempts_total", "counter", "Device calls made, by address and operation.");
    for (const auto& [key, series] : series_) attempts.Sample(callLabels(key), std::to_string(series.attempts));
    Family successes(out, "tarkel_cycle_successes_total", "counter", "Device calls that succeeded.");
    for (const auto& [key, series] : series_) successes.Sample(callLabels(key), std::to_string(series.successes));
    Family failures(out, "tarkel_cycle_failures_total", "counter", "Device calls that failed, by reason.");
    // Reasons with a zero count are written too, so a series does not first appear with its first
    // failure.
    for (const auto& [key, series] : series_)
        for (FailureReason reason : AllReasons())
            failures.Sample(callLabels(key) + ',' + Label("reason", ReasonName(reason)),
                            std::to_string(series.failures[static_cast<std::size_t>(reason)]));

    Family times(out, "tarkel_cycle_response_time_seconds", "histogram",
                 "Response time of the device calls, failed ones included.");
    for (const auto& [key, series] : series_) {
        const std::string labels = callLabels(key);
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < kResponseTimeBuckets.size(); ++i) {
            // The stored buckets are separate, while the format wants running totals. With one
            // call of 3 ms and one of 40 ms, the bound 0.005 shows 1, 0.025 still 1, and 0.05 and
            // above show 2.
            cumulative += series.buckets[i];
            times.Sample(labels + ',' + Label("le", Number(kResponseTimeBuckets[i])), std::to_string(cumulative),
                         "_bucket");
        }
        // Attempts include the calls slower than the last bound, so this bucket equals _count, as
        // a histogram requires.
        times.Sample(labels + ",le=\"+Inf\"", std::to_string(series.attempts), "_bucket");
        times.Sample(labels, Number(series.secondsSum), "_sum");
        times.Sample(labels, std::to_string(series.attempts), "_count");
    }

    Family minimum(out, "tarkel_cycle_min_success_ratio", "gauge",
                   "Minimum success rate set for an operation (--min-rate), as a ratio.");
    // Rates are kept in percent and written as a ratio, so 99.5 becomes 0.995. With no minimum
    // set, only the header appears.
    for (const auto& [operation, percent] : minRates_)
        minimum.Sample(run + ',' + OperationLabel(operation), Number(percent / 100.0));

    // A family with a single sample needs no name: the temporary writes its header, then the
    // sample, within one statement.
    Family(out, "tarkel_cycle_passes_total", "counter", "Complete passes of the cycle test.")
        .Sample(run, std::to_string(passes_));
    Family(out, "tarkel_cycle_outages_total", "counter", "Outages of the port during the run.")
        .Sample(run, std::to_string(outages_.outages));
    Family(out, "tarkel_cycle_outage_seconds_total", "counter", "Time the port was out during the run.")
        .Sample(run, Number(outages_.seconds));
    Family(out, "tarkel_cycle_start_time_seconds", "gauge", "Start of the run, seconds since the Unix epoch.")
        .Sample(run, Number(startSeconds_));
    Family(out, "tarkel_cycle_running", "gauge", "1 while the run lasts, 0 once it has ended.")
        .Sample(run, running_ ? "1" : "0");
    // A metrics file keeps being served after its writer died; its age, not
    // its name, tells the silent-bench alert (res/prometheus) about it.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    Family(out, "tarkel_cycle_written_time_seconds", "gauge",
           "When these figures were written or served, seconds since the Unix epoch.")
        .Sample(run, Number(now));
    Family firmware(out, "tarkel_cycle_firmware_info", "gauge", "Firmware text each probed device reported.");
    // The text travels in a label because sample values are numbers; the constant 1 only marks
    // that the series exists.
    for (const auto& [address, text] : firmware_)
        firmware.Sample(run + ',' + Label("address", std::to_string(address)) + ',' + Label("firmware", text), "1");
    return out;
}

}  // namespace tarkel::runner
