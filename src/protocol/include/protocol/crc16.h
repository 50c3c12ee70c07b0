// CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF, no final
// xor. Frames carry it low byte first.
#pragma once

#include <cstdint>
#include <span>

namespace tarkel::proto {

std::uint16_t Crc16Modbus(std::span<const std::uint8_t> bytes);

}  // namespace tarkel::proto
