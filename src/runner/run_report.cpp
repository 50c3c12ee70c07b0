#include "run_report.h"

#include <algorithm>

namespace tarkel::runner {

const char* StopCauseName(StopCause cause) {
    switch (cause) {
        case StopCause::Passes:
            return "passes";
        case StopCause::Duration:
            return "duration";
        case StopCause::Signal:
            return "signal";
    }
    return "signal";
}

double RatePercent(std::uint64_t successes, std::uint64_t attempts) {
    if (attempts == 0) return 0.0;
    return static_cast<double>(successes) * 100.0 / static_cast<double>(attempts);
}

std::vector<Operation> ReportedOperations(const RunOptions& options) {
    std::vector<Operation> operations{Operation::Query};
    operations.insert(operations.end(), options.operations.begin(), options.operations.end());
    return operations;
}

std::vector<OperationVerdict> JudgeRates(const RunOptions& options, const RunStatistics& statistics) {
    std::vector<OperationVerdict> verdicts;
    for (Operation operation : ReportedOperations(options)) {
        const CallStats total = statistics.Total(operation);
        OperationVerdict verdict{operation, options.HasMinRate(operation), options.MinRate(operation),
                                 RatePercent(total.Successes(), total.Attempts()), true};
        verdict.met = total.Attempts() > 0 ? verdict.rate >= verdict.minimum : verdict.minimum <= 0.0;
        verdicts.push_back(verdict);
    }
    return verdicts;
}

int RunReport::ExitCode() const {
    const bool allMet = std::all_of(verdicts.begin(), verdicts.end(), [](const OperationVerdict& v) { return v.met; });
    return allMet ? 0 : 1;
}

}  // namespace tarkel::runner
