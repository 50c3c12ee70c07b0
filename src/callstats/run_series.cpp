#include "run_series.h"

#include <algorithm>

namespace tarkel::callstats {

RateUnit ChooseRateUnit(std::uint64_t passes, std::uint64_t minutes) {
    return passes >= minutes && passes <= kMaxPassPoints ? RateUnit::Pass : RateUnit::Minute;
}

CallCounts MinuteBucket::OperationTotal(Operation operation) const {
    CallCounts total;
    for (const auto& [key, cell] : cells)
        if (key.operation == operation) total.Merge(cell.counts);
    return total;
}

RunSeries::RunSeries(Clock::time_point start) : start_(start) {}

void RunSeries::CloseMinute(MinuteBucket& minute) {
    if (minute.closed) return;
    for (auto& [key, cell] : minute.cells) {
        cell.times = Summarise(std::move(cell.openSamples));
        cell.openSamples = {};
    }
    minute.closed = true;
}

PassBucket* RunSeries::OpenPass() {
    if (completedPasses_ >= kMaxPassPoints) return nullptr;  // beyond the chart's passes
    if (passes_.size() == completedPasses_) passes_.emplace_back();
    return &passes_.back();
}

void RunSeries::AddCall(const cycle::CallRecord& record, Clock::time_point at) {
    if (record.address < 0 || record.address >= bus::kAddressCount) return;
    const auto sinceStart = std::max(Clock::duration::zero(), at - start_);
    const auto minute = static_cast<std::size_t>(sinceStart / kSeriesMinute);
    if (minute >= minutes_.size()) {
        if (!minutes_.empty()) CloseMinute(minutes_.back());  // only the last one can be open
        const std::size_t before = minutes_.size();
        minutes_.resize(minute + 1);
        for (std::size_t i = before; i < minute; ++i) minutes_[i].closed = true;  // empty ones in between
    }
    SeriesCell& cell = minutes_[minute].cells[{record.operation, record.address}];
    cell.counts.Add(record.result);
    cell.openSamples.push_back(std::chrono::duration_cast<std::chrono::microseconds>(record.elapsed).count());

    if (PassBucket* pass = OpenPass()) pass->operations[cycle::IndexOf(record.operation)].Add(record.result);
    totals_[static_cast<std::size_t>(record.address)][cycle::IndexOf(record.operation)].Add(record.result);
}

void RunSeries::AddPass(Clock::time_point at) {
    if (PassBucket* pass = OpenPass()) pass->endSeconds = std::chrono::duration<double>(at - start_).count();
    ++completedPasses_;
    if (completedPasses_ > kMaxPassPoints) passes_ = {};
}

void RunSeries::CloseMinutes() {
    for (MinuteBucket& minute : minutes_) CloseMinute(minute);
}

RateUnit RunSeries::RateUnitSoFar() const {
    const std::uint64_t passes = completedPasses_ > kMaxPassPoints ? completedPasses_ : passes_.size();
    return ChooseRateUnit(passes, minutes_.size());
}

const CallCounts& RunSeries::Total(int address, Operation operation) const {
    return totals_[static_cast<std::size_t>(address)][cycle::IndexOf(operation)];
}

void RunSeries::UpdateCopy(RunSeries& copy) const {
    if (copy.start_ != start_ || copy.minutes_.size() > minutes_.size() || copy.completedPasses_ > completedPasses_) {
        copy = *this;  // a copy of another run
        return;
    }
    if (copy.passes_.size() > passes_.size()) copy.passes_.clear();  // the passes went past the chart's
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
