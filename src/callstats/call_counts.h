// How many calls of one kind were made, how many worked, and why the others
// failed.
//
// Why a call failed comes from the device library's documented result codes
// (tarkel_dll.h):
//   TARKEL_ERR_NO_ANSWER (3)           no answer
//   TARKEL_ERR_DEVICE + s (0x100 + s)  device refused, with its status s (1..255)
//   TARKEL_ERR_BAD_FRAME (4)           bad frame
//   TARKEL_ERR_PORT_GONE (5)           port gone
//   anything else non-zero             other (TARKEL_ERR_PARAM, _HANDLE, _PORT, unknown)
// The cycle test itself keeps treating any non-zero result as a failure; only
// the statistics look at the reason.
#pragma once

#include <array>
#include <cstdint>

namespace tarkel::callstats {

enum class FailureReason { NoAnswer, DeviceRefused, BadFrame, PortGone, Other };
inline constexpr int kFailureReasonCount = 5;

// For a non-zero result.
FailureReason ClassifyFailure(int result);
// "no_answer", "device_refused", "bad_frame", "port_gone", "other": the names
// the reports use.
const char* ReasonName(FailureReason reason);
const std::array<FailureReason, kFailureReasonCount>& AllReasons();

struct CallCounts {
    std::uint64_t attempts = 0;
    std::uint64_t successes = 0;
    std::array<std::uint64_t, kFailureReasonCount> failuresByReason{};

    // One call with the library's result (0 success).
    void Add(int result);
    void Merge(const CallCounts& other);
    std::uint64_t Failures() const { return attempts - successes; }
    std::uint64_t FailuresBy(FailureReason reason) const { return failuresByReason[static_cast<std::size_t>(reason)]; }
    bool operator==(const CallCounts&) const = default;
};

// The success rate in percent; 0 without attempts.
double RatePercent(std::uint64_t successes, std::uint64_t attempts);

}  // namespace tarkel::callstats
