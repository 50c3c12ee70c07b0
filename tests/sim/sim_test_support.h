// Small helpers shared by the simulator tests.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "device_model.h"
#include "protocol/commands.h"

namespace tarkel::sim::testing {

using proto::Command;
using proto::Status;
using Bytes = std::vector<std::uint8_t>;
using StatusBlock6 = std::array<std::uint8_t, kStatusBytes>;

// A fixed origin for tests that drive time by hand.
inline TimePoint T0() { return TimePoint{} + std::chrono::hours(1); }

inline std::uint8_t Code(Command c) { return proto::ToByte(c); }

}  // namespace tarkel::sim::testing
