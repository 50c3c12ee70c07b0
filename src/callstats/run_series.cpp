/*
 * Files each device call under its minute, its pass and the run's totals as the run goes on.
 * AddCall feeds all three; AddPass ends the pass under way, and completedPasses_ then decides
 * which bucket the next call goes to. Raw samples are held only for the open minute and shrink to
 * a summary when a call of a later minute arrives or CloseMinutes runs. UpdateCopy relies on older
 * minutes and passes no longer changing.
 */
#include "run_series.h"

#include <algorithm>

namespace tarkel::callstats {

RateUnit ChooseRateUnit(std::uint64_t passPoints, std::uint64_t minutes) {
    return passPoints >= minutes && passPoints <= kMaxPassPoints ? RateUnit::Pass : RateUnit::Minute;
}

// The counts add up, but the end time and last pass are taken from the later bucket, so it must be
// the one that directly follows.
void PassBucket::Merge(const PassBucket& later) {
    for (std::size_t i = 0; i < operations.size(); ++i) operations[i].Merge(later.operations[i]);
    endSeconds = later.endSeconds;
    lastPass = later.lastPass;
}

CallCounts MinuteBucket::OperationTotal(Operation operation) const {
    CallCounts total;
    for (const auto& [key, cell] : cells)
        if (key.operation == operation) total.Merge(cell.counts);
    return total;
}

RunSeries::RunSeries(Clock::time_point start) : start_(start) {}

void RunSeries::CloseMinute(MinuteBucket& minute) {
    // A second closing would summarise the emptied samples and replace the stored times with
    // nullopt.
    if (minute.closed) return;
    for (auto& [key, cell] : minute.cells) {
        cell.times = Summarise(std::move(cell.openSamples));
        cell.openSamples = {};
    }
    minute.closed = true;
}

PassBucket* RunSeries::OpenPass() {
    // With one pass per bucket, 300 completed passes fill 300 buckets, which become 150 of two
    // passes each; the next merge comes at 600.
    if (completedPasses_ / passesPerBucket_ >= kMaxPassPoints) {
        // Every bucket is full and complete: pairs become one.
        for (std::size_t i = 0; i < passes_.size() / 2; ++i) {
            // Works in place because the target i is never beyond the sources 2 * i and 2 * i + 1.
            passes_[i] = passes_[2 * i];
            passes_[i].Merge(passes_[2 * i + 1]);
        }
        passes_.resize(passes_.size() / 2);
        passesPerBucket_ *= 2;
    }
    // The quotient is the index of the bucket under way; when it equals the size, that bucket has
    // yet to be created.
    if (passes_.size() == completedPasses_ / passesPerBucket_) passes_.emplace_back();
    return &passes_.back();
}

void RunSeries::AddCall(const cycle::CallRecord& record, Clock::time_point at) {
    // Left out before anything is counted, so the minutes, passes and totals stay in agreement.
    if (record.address < 0 || record.address >= bus::kAddressCount) return;
    // A time before the start counts as minute 0; a negative quotient would turn into a huge
    // index.
    const auto sinceStart = std::max(Clock::duration::zero(), at - start_);
    const auto minute = static_cast<std::size_t>(sinceStart / kSeriesMinute);
    if (minute >= minutes_.size()) {
        if (!minutes_.empty()) CloseMinute(minutes_.back());  // only the last one can be open
        const std::size_t before = minutes_.size();
        minutes_.resize(minute + 1);
        // If minute 0 is the last one and a call ends 3 min 10 s into the run, minute 0 is closed,
        // 1 and 2 are added as closed and 3 is left open.
        for (std::size_t i = before; i < minute; ++i) minutes_[i].closed = true;  // empty ones in between
    }
    SeriesCell& cell = minutes_[minute].cells[{record.operation, record.address}];
    cell.counts.Add(record.result);
    cell.openSamples.push_back(std::chrono::duration_cast<std::chrono::microseconds>(record.elapsed).count());

    OpenPass()->operations[cycle::IndexOf(record.operation)].Add(record.result);
    totals_[static_cast<std::size_t>(record.address)][cycle::IndexOf(record.operation)].Add(record.result);
}

void RunSeries::AddPass(Clock::time_point at) {
    // Must come before completedPasses_ is raised, or the end would be noted on the next bucket.
    // It also gives a pass without calls its bucket.
    PassBucket* pass = OpenPass();
    pass->endSeconds = std::chrono::duration<double>(at - start_).count();
    pass->lastPass = ++completedPasses_;
}

void RunSeries::CloseMinutes() {
    for (MinuteBucket& minute : minutes_) CloseMinute(minute);
}

std::uint64_t RunSeries::PassPoint(std::size_t i) const {
    const PassBucket& bucket = passes_.at(i);
    return bucket.endSeconds ? bucket.lastPass : (i + 1) * passesPerBucket_;
}

RateUnit RunSeries::RateUnitSoFar() const { return ChooseRateUnit(passes_.size(), minutes_.size()); }

const CallCounts& RunSeries::Total(int address, Operation operation) const {
    return totals_[static_cast<std::size_t>(address)][cycle::IndexOf(operation)];
}

void RunSeries::UpdateCopy(RunSeries& copy) const {
    if (copy.start_ != start_ || copy.minutes_.size() > minutes_.size() || copy.completedPasses_ > completedPasses_) {
        copy = *this;  // a copy of another run
        return;
    }
    if (copy.passes_.size() > passes_.size() || copy.passesPerBucket_ != passesPerBucket_) {
        // After a merge every bucket holds different passes, so the cleared list makes the copying
        // below start at bucket 0.
        copy.passes_.clear();  // buckets merged since
        copy.passesPerBucket_ = passesPerBucket_;
    }
    // Only the last minute and pass a copy holds can have changed since.
    const std::size_t firstMinute = copy.minutes_.empty() ? 0 : copy.minutes_.size() - 1;
    copy.minutes_.resize(minutes_.size());
    std::copy(minutes_.begin() + static_cast<std::ptrdiff_t>(firstMinute), minutes_.end(),
              copy.minutes_.begin() + static_cast<std::ptrdiff_t>(firstMinute));
    const std::size_t firstPass = copy.passes_.empty() ? 0 : copy.passes_.size() - 1;
    copy.passes_.resize(passes_.size());
    std::copy(passes_.begin() + static_cast<std::ptrdiff_t>(firstPass), passes_.end(),
              copy.passes_.begin() + static_cast<std::ptrdiff_t>(firstPass));
    copy.completedPasses_ = completedPasses_;
    copy.totals_ = totals_;
}

}  // namespace tarkel::callstats
