// Time on the wire of a serial line: every byte takes 10 bit times (start
// bit, 8 data bits, stop bit).
#pragma once

#include <chrono>
#include <cstddef>

namespace tarkel::sim {

constexpr int kBitsPerByte = 10;

constexpr std::chrono::nanoseconds ByteTime(int baud) {
    return std::chrono::nanoseconds(std::chrono::seconds(kBitsPerByte)) / baud;
}

constexpr std::chrono::nanoseconds WireTime(std::size_t bytes, int baud) {
    return ByteTime(baud) * static_cast<long long>(bytes);
}

}  // namespace tarkel::sim
