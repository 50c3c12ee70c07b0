#include "report_documents.h"

#include <QJsonDocument>

#include "report_writers.h"
#include "tarkel_dll.h"

namespace tarkel::report::testing {
namespace {

using namespace std::chrono_literals;
using runner::Operation;

constexpr callstats::RunSeries::Clock::time_point kStart{};

struct Run {
    Run() {
        const std::vector<std::string> args{"--port", "COM9", "--ops", "scan,eject", "--passes", "2"};
        parsed = runner::ParseRunOptions(args);
    }

    QJsonObject Document(const std::string& firmware1, const std::string& firmware4,
                         const std::string& checkpoint = {}) {
        series.CloseMinutes();
        runner::RunReport report;
        report.settings = {&parsed.options,
                           {1, 4},
                           {{1, firmware1}, {4, firmware4}},
                           "2025-03-14T14:03:00.000+08:00",
                           "2025-03-14T14:04:40.000+08:00",
                           series.CompletedPasses(),
                           runner::StopCause::Passes,
                           {},
                           checkpoint};
        report.statistics = &statistics;
        report.verdicts = runner::JudgeRates(parsed.options, statistics);
        report.series = &series;
        return QJsonDocument::fromJson(QByteArray::fromStdString(runner::JsonReport(report))).object();
    }

    void Call(Operation operation, int address, int result, std::chrono::microseconds elapsed,
              std::chrono::seconds at) {
        statistics.Record(operation, address, result, elapsed, {++sequence, series.CompletedPasses() + 1, "t"});
        series.AddCall({operation, address, result, elapsed}, kStart + at);
    }

    runner::ParsedOptions parsed;
    runner::RunStatistics statistics;
    callstats::RunSeries series{kStart};
    std::uint64_t sequence = 0;
};

}  // namespace

QJsonObject RunDocument(const std::string& firmware1, const std::string& firmware4) {
    Run run;
    for (int pass = 0; pass < 2; ++pass) {
        const auto base = std::chrono::seconds(pass * 50);
        for (int address : {1, 4}) {
            run.Call(Operation::Query, address, 0, 24ms + std::chrono::milliseconds(address), base + 10s);
            run.Call(Operation::Scan, address, 0, 31ms, base + 20s);
            const int eject = address == 4 ? 0 : pass == 0 ? TARKEL_ERR_DEVICE + 0x08 : TARKEL_ERR_NO_ANSWER;
            run.Call(Operation::Eject, address, eject, address == 4 ? 18ms : 48ms, base + 30s);
        }
        run.series.AddPass(kStart + std::chrono::seconds(pass * 50 + 40));
    }
    return run.Document(firmware1, firmware4);
}

QJsonObject CheckpointDocument(const std::string& takenAt) {
    Run run;
    run.Call(Operation::Query, 1, 0, 24ms, 10s);
    run.Call(Operation::Scan, 1, 0, 31ms, 20s);
    return run.Document("V1.0", "V1.0", takenAt);
}

QJsonObject EmptyRunDocument() { return Run().Document("V1.0", "V1.0"); }

QJsonObject LongRunDocument(int passes, int passMs) {
    Run run;
    for (int pass = 1; pass <= passes; ++pass) {
        const auto end = std::chrono::milliseconds(pass * passMs);
        run.statistics.Record(Operation::Query, 1, pass % 4 == 0 ? TARKEL_ERR_NO_ANSWER : 0, 24ms,
                              {++run.sequence, static_cast<std::uint64_t>(pass), "t"});
        run.series.AddCall({Operation::Query, 1, pass % 4 == 0 ? TARKEL_ERR_NO_ANSWER : 0, 24ms}, kStart + end - 1ms);
        run.series.AddPass(kStart + end);
    }
    return run.Document("V1.0", "V1.0");
}

}  // namespace tarkel::report::testing
