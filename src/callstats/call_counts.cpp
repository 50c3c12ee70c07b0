/*
 * Sorts the result codes of device calls into reasons and tallies them. Add passes a non-zero
 * result through ClassifyFailure and uses the reason's enum value as the index into
 * failuresByReason; ReasonName indexes its texts the same way, so the enum's order and the name
 * table must stay in step.
 */
#include "call_counts.h"

#include "bus_facts.h"
#include "tarkel_dll.h"

namespace tarkel::callstats {
namespace {

constexpr std::array<FailureReason, kFailureReasonCount> kReasons{FailureReason::NoAnswer, FailureReason::DeviceRefused,
                                                                  FailureReason::BadFrame, FailureReason::PortGone,
                                                                  FailureReason::Other};

constexpr std::array<const char*, kFailureReasonCount> kReasonNames{"no_answer", "device_refused", "bad_frame",
                                                                    "port_gone", "other"};

}  // namespace

FailureReason ClassifyFailure(int result) {
    // Refusals span a range of codes, 0x100 plus the status, so they are picked out before the
    // switch, whose default would count them as Other.
    if (bus::RefusalStatus(result)) return FailureReason::DeviceRefused;
    switch (result) {
        case TARKEL_ERR_NO_ANSWER: return FailureReason::NoAnswer;
        case TARKEL_ERR_BAD_FRAME: return FailureReason::BadFrame;
        case TARKEL_ERR_PORT_GONE: return FailureReason::PortGone;
        default: return FailureReason::Other;
    }
}

const char* ReasonName(FailureReason reason) { return kReasonNames[static_cast<std::size_t>(reason)]; }

const std::array<FailureReason, kFailureReasonCount>& AllReasons() { return kReasons; }

void CallCounts::Add(int result) {
    ++attempts;
    if (result == 0) {
        ++successes;
    } else {
        // Each call raises either successes or one reason's counter, which keeps Failures() equal
        // to the sum over the reasons.
        ++failuresByReason[static_cast<std::size_t>(ClassifyFailure(result))];
    }
}

void CallCounts::Merge(const CallCounts& other) {
    attempts += other.attempts;
    successes += other.successes;
    for (std::size_t i = 0; i < failuresByReason.size(); ++i) failuresByReason[i] += other.failuresByReason[i];
}

double RatePercent(std::uint64_t successes, std::uint64_t attempts) {
    // Avoids 0.0 / 0.0, which would give NaN.
    if (attempts == 0) return 0.0;
    return static_cast<double>(successes) * 100.0 / static_cast<double>(attempts);
}

}  // namespace tarkel::callstats
