/*
 * Writes result rows to standard output and remarks to standard error, and computes the order
 * statistics behind them. It also keeps the list of living FailCleanup objects: each enters on
 * construction and leaves on destruction, and Fail() runs those still listed before it ends the
 * process.
 */
#include "bench_report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tarkel::bench {
namespace {

const char* MetText(Met met) {
    switch (met) {
        case Met::Yes: return "yes";
        case Met::No: return "no";
        case Met::NoTarget: return "-";
        case Met::Inconclusive: return "inconclusive";
    }
    // Reached only by a value outside the enumerators.
    return "-";
}

std::mutex g_cleanupMutex;
std::vector<FailCleanup*> g_cleanups;  // oldest first

}  // namespace

FailCleanup::FailCleanup(std::function<void()> undo) : undo_(std::move(undo)) {
    std::lock_guard lock(g_cleanupMutex);
    g_cleanups.push_back(this);
}

FailCleanup::~FailCleanup() {
    std::lock_guard lock(g_cleanupMutex);
    // Erased by pointer rather than popped, so the objects may end in any order.
    std::erase(g_cleanups, this);
}

void PrintRow(std::string_view figure, double value, int decimals, std::string_view unit, std::string_view limit,
              Met met) {
    // A string_view need not end in a null character, so each one is printed with its length as
    // the precision.
    std::printf("%.*s\t%.*f\t%.*s\t%.*s\t%s\n", static_cast<int>(figure.size()), figure.data(), decimals, value,
                static_cast<int>(unit.size()), unit.data(), static_cast<int>(limit.size()), limit.data(), MetText(met));
    std::fflush(stdout);
}

void Detail(const char* format, ...) {
    std::fputs("  ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

void Fail(const std::string& why) {
    std::fprintf(stderr, "benchmark failed: %s\n", why.c_str());
    std::vector<FailCleanup*> pending;
    {
        std::lock_guard lock(g_cleanupMutex);
        // The list is emptied under the lock and run after its release. An undo that creates or
        // destroys a FailCleanup would otherwise lock the same mutex twice, and one that calls
        // Fail() again finds no undo to repeat.
        pending.swap(g_cleanups);
    }
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) (*it)->undo_();
    std::exit(1);
}

double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

double Maximum(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

double Minimum(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    // Five values at share 0.5 give rank 3, index 2. Four give rank 2, the lower of the middle
    // two, with no averaging. The clamp lifts rank 0 (share 0) to 1, so the subtraction cannot
    // wrap.
    const double rank = std::ceil(share * static_cast<double>(values.size()));
    const auto index = static_cast<std::size_t>(std::clamp(rank, 1.0, static_cast<double>(values.size()))) - 1;
    return values[index];
}

std::string Number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace tarkel::bench
