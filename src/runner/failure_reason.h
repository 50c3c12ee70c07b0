// Why a device call failed, from the device library's documented result codes
// (tarkel_dll.h):
//   TARKEL_ERR_NO_ANSWER (3)           no answer
//   TARKEL_ERR_DEVICE + s (0x100 + s)  device refused, with its status s (1..255)
//   TARKEL_ERR_BAD_FRAME (4)           bad frame
//   TARKEL_ERR_PORT_GONE (5)           port gone
//   anything else non-zero             other (TARKEL_ERR_PARAM, _HANDLE, _PORT, unknown)
// The cycle test itself keeps treating any non-zero result as a failure; only
// the statistics look at the reason. Results are named by bus::ResultName.
#pragma once

#include <array>

namespace tarkel::runner {

enum class FailureReason { NoAnswer, DeviceRefused, BadFrame, PortGone, Other };
inline constexpr int kFailureReasonCount = 5;

// For a non-zero result.
FailureReason ClassifyFailure(int result);

// "no_answer", "device_refused", "bad_frame", "port_gone", "other".
const char* ReasonName(FailureReason reason);
const std::array<FailureReason, kFailureReasonCount>& AllReasons();

}  // namespace tarkel::runner
