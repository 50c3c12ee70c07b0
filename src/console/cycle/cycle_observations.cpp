/*
 * Records a cycle test under one mutex and hands out incremental copies of it. Each recording
 * method bumps changes_, and BeginTest also bumps test_. From these two numbers Update tells
 * whether a view is current, behind, or left over from an earlier test.
 */
#include "cycle_observations.h"

namespace tarkel::console {

void CycleObservations::BeginTest(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    ++test_;
    running_ = true;
    ++changes_;
    series_ = callstats::RunSeries(now);
    for (auto& samples : samples_) samples = {};
}

void CycleObservations::CallFinished(const CallRecord& record, Clock::time_point now) {
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(record.elapsed).count();
    std::lock_guard lock(mutex_);
    series_.AddCall(record, now);
    samples_[IndexOf(record.operation)].push_back(microseconds);
    ++changes_;
}

void CycleObservations::PassFinished(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    series_.AddPass(now);
    ++changes_;
}

void CycleObservations::TestEnded(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    running_ = false;
    ended_ = now;
    ++changes_;
}

bool CycleObservations::Update(View& view) const {
    std::lock_guard lock(mutex_);
    if (view.test == test_ && view.changes == changes_) return false;
    // A view of another test is emptied first, because the loop below takes the view's sample
    // count as its offset into samples_: with 5 copied of 8, it appends indexes 5 to 7. A longer
    // leftover would put that start past the end.
    if (view.test != test_) {
        view.series = callstats::RunSeries(series_.Start());
        for (auto& samples : view.samples) samples.clear();
    }
    view.test = test_;
    view.running = running_;
    view.ended = ended_;
    view.changes = changes_;
    series_.UpdateCopy(view.series);
    // Samples are only ever added, so the copy takes the new ones.
    for (std::size_t i = 0; i < samples_.size(); ++i)
        view.samples[i].insert(view.samples[i].end(),
                               samples_[i].begin() + static_cast<std::ptrdiff_t>(view.samples[i].size()),
                               samples_[i].end());
    return true;
}

CycleObservations& ConsoleObservations() {
    static CycleObservations observations;
    return observations;
}

}  // namespace tarkel::console
