/*
 * Shows the run's counters as one line of text, either rewritten in place or printed as a new line
 * each time. Offer() can be called often, as the limiter drops what comes too soon; Finish() goes
 * past the limiter so that the last counts are shown.
 */
#include "progress_line.h"

#include <cstdio>

#include "rate_text.h"

namespace tarkel::runner {
namespace {

// Milliseconds are cut off, not rounded, and hours do not wrap at a day: 3725999 ms gives
// "1:02:05", 25 hours "25:00:00".
std::string ElapsedText(std::chrono::milliseconds elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

}  // namespace

std::string FormatProgress(const ProgressSnapshot& snapshot) {
    std::string line = "passes " + std::to_string(snapshot.passes) + "  " + ElapsedText(snapshot.elapsed);
    for (const OperationProgress& operation : snapshot.operations) {
        line += "  " + std::string(cycle::OperationName(operation.operation)) + " " +
                std::to_string(operation.successes) + "/" + std::to_string(operation.attempts) + " " +
                cycle::RateText(static_cast<std::int32_t>(operation.successes),
                                static_cast<std::int32_t>(operation.attempts))
                    .toStdString();
    }
    return line;
}

// A true answer also starts the next interval, so ask only when the line will be shown. The first
// call is due at once.
bool RateLimiter::Due(Clock::time_point now) {
    if (shown_ && now - last_ < interval_) return false;
    shown_ = true;
    last_ = now;
    return true;
}

ProgressLine::ProgressLine(std::ostream& out, bool inPlace, std::chrono::milliseconds interval, bool enabled)
    : out_(out), inPlace_(inPlace), enabled_(enabled), limiter_(interval) {}

void ProgressLine::Offer(const std::function<ProgressSnapshot()>& make, RateLimiter::Clock::time_point now) {
    // The snapshot is made only when a line is due, so refused offers cost little.
    if (enabled_ && limiter_.Due(now)) Show(FormatProgress(make()));
}

void ProgressLine::Finish(const ProgressSnapshot& snapshot) {
    if (!enabled_) return;
    Show(FormatProgress(snapshot));
    if (inPlace_) out_ << '\n' << std::flush;
}

void ProgressLine::Show(const std::string& text) {
    if (!inPlace_) {
        out_ << text << '\n' << std::flush;
        return;
    }
    // A carriage return erases nothing, so a shorter line is padded over the old one: 55
    // characters after 60 get 5 blanks.
    const std::size_t blanks = shownWidth_ > text.size() ? shownWidth_ - text.size() : 0;
    out_ << '\r' << text << std::string(blanks, ' ') << std::flush;
    shownWidth_ = text.size();
}

}  // namespace tarkel::runner
