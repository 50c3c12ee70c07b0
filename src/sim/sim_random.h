// Deterministic random numbers for fault injection and card making. The
// engine's output sequence is fixed by the C++ standard and the conversion to
// a probability is our own, so a seed repeats a run exactly on every platform.
#pragma once

#include <cstdint>
#include <random>

namespace tarkel::sim {

class SimRandom {
public:
    explicit SimRandom(std::uint64_t seed) : engine_(seed) {}

    // True with probability p (p <= 0 never, p >= 1 always). Draws nothing for
    // p <= 0, so switching a fault off does not shift the others' draws.
    bool Chance(double p);

    // A number in [0, bound), bound > 0.
    std::uint64_t Below(std::uint64_t bound);

private:
    std::mt19937_64 engine_;
};

// The seed of one device's generator: each device draws from its own stream,
// so the order in which the host serves the devices does not change what each
// device does.
std::uint64_t DeviceSeed(std::uint64_t runSeed, std::uint8_t homeAddress);

}  // namespace tarkel::sim
