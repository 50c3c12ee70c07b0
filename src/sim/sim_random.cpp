#include "sim_random.h"

namespace tarkel::sim {

bool SimRandom::Chance(double p) {
    if (p <= 0.0) return false;
    // 53 random bits as a fraction in [0, 1).
    const double fraction = static_cast<double>(engine_() >> 11) * 0x1.0p-53;
    return fraction < p;
}

std::uint64_t SimRandom::Below(std::uint64_t bound) { return engine_() % bound; }

std::uint64_t DeviceSeed(std::uint64_t runSeed, std::uint8_t homeAddress) {
    // SplitMix64 finaliser: nearby seeds and addresses give unrelated streams.
    std::uint64_t z = runSeed + 0x9E3779B97F4A7C15ULL * (homeAddress + 1ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace tarkel::sim
