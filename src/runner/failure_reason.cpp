/*
 * Turns a failed call's result code into one of five reasons, and a reason into its report text.
 * The name table is indexed by the enum's numeric value, so its order must follow the enum's.
 */
#include "failure_reason.h"

#include "bus_facts.h"
#include "tarkel_dll.h"

namespace tarkel::runner {
namespace {

constexpr std::array<FailureReason, kFailureReasonCount> kReasons{FailureReason::NoAnswer, FailureReason::DeviceRefused,
                                                                  FailureReason::BadFrame, FailureReason::PortGone,
                                                                  FailureReason::Other};

constexpr std::array<const char*, kFailureReasonCount> kReasonNames{"no_answer", "device_refused", "bad_frame",
                                                                    "port_gone", "other"};

}  // namespace

FailureReason ClassifyFailure(int result) {
    // Refusals fill a range, 0x100 plus the status, so 0x105 is a refusal with status 5. They are
    // recognised before the switch, whose cases match single codes.
    if (bus::RefusalStatus(result)) return FailureReason::DeviceRefused;
    switch (result) {
        case TARKEL_ERR_NO_ANSWER:
            return FailureReason::NoAnswer;
        case TARKEL_ERR_BAD_FRAME:
            return FailureReason::BadFrame;
        case TARKEL_ERR_PORT_GONE:
            return FailureReason::PortGone;
        default:
            return FailureReason::Other;
    }
}

const char* ReasonName(FailureReason reason) { return kReasonNames[static_cast<std::size_t>(reason)]; }

const std::array<FailureReason, kFailureReasonCount>& AllReasons() { return kReasons; }

}  // namespace tarkel::runner
