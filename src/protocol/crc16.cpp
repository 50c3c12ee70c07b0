/*
 * Computes the frame checksum with one table lookup per input byte, the table being built at
 * compile time.
 */
#include "protocol/crc16.h"

#include <array>

namespace tarkel::proto {
namespace {

constexpr std::uint16_t kPolynomial = 0xA001;

// One entry per byte value: the CRC register after shifting that byte through.
constexpr std::array<std::uint16_t, 256> MakeTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        std::uint16_t crc = static_cast<std::uint16_t>(value);
        for (int bit = 0; bit < 8; ++bit) {
            // Bits leave at the low end, as the reflected polynomial needs. Value 1 becomes 0xA001
            // after the first step, then shifts on seven more times.
            crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ kPolynomial)
                             : static_cast<std::uint16_t>(crc >> 1);
        }
        table[value] = crc;
    }
    return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

std::uint16_t Crc16Modbus(std::span<const std::uint8_t> bytes) {
    // Empty input returns this start value unchanged.
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ byte) & 0xFFu]);
    }
    return crc;
}

}  // namespace tarkel::proto
