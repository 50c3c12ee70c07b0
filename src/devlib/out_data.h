// Copies answer payloads into the callers' fixed-size buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarkel::devlib {

// Copies at most capacity - 1 bytes of `payload` to `dest` and a zero after
// them; returns the number of payload bytes stored. capacity must be > 0.
std::size_t CopyText(std::span<const std::uint8_t> payload, char* dest, std::size_t capacity);

// Copies at most `capacity` bytes; returns the number stored.
std::size_t CopyBytes(std::span<const std::uint8_t> bytes, unsigned char* dest, std::size_t capacity);

}  // namespace tarkel::devlib
