/*
 * Copies bytes into a caller's buffer, cut to its capacity, and returns how many were stored.
 */
#include "out_data.h"

#include <algorithm>
#include <cstring>

namespace tarkel::devlib {

std::size_t CopyText(std::span<const std::uint8_t> payload, char* dest, std::size_t capacity) {
    // `capacity` must be at least 1, as 0 - 1 would wrap; the count returned leaves out the
    // terminator.
    const std::size_t stored = std::min(payload.size(), capacity - 1);
    if (stored > 0) std::memcpy(dest, payload.data(), stored);
    dest[stored] = '\0';
    return stored;
}

std::size_t CopyBytes(std::span<const std::uint8_t> bytes, unsigned char* dest, std::size_t capacity) {
    const std::size_t stored = std::min(bytes.size(), capacity);
    if (stored > 0) std::memcpy(dest, bytes.data(), stored);
    return stored;
}

}  // namespace tarkel::devlib
