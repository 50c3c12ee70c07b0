#include <cstdio>
#include <cstring>

#include "bus_facts.h"
#include "protocol/commands.h"
#include "tarkel_dll.h"

namespace tarkel::bus {
namespace {

struct LibraryResult {
    int code;
    const char* name;
};

constexpr LibraryResult kLibraryResults[] = {
    {TARKEL_OK, "OK"},
    {TARKEL_ERR_PARAM, "PARAM"},
    {TARKEL_ERR_HANDLE, "HANDLE"},
    {TARKEL_ERR_NO_ANSWER, "NO_ANSWER"},
    {TARKEL_ERR_BAD_FRAME, "BAD_FRAME"},
    {TARKEL_ERR_PORT_GONE, "PORT_GONE"},
    {TARKEL_ERR_PORT, "PORT"},
    {TARKEL_ERR_REENTRANT, "REENTRANT"},
};

// The status byte of a device answer is 1..255 (0 is success).
constexpr int kLargestStatus = 0xFF;

}  // namespace

std::optional<int> RefusalStatus(int result) {
    const int status = result - TARKEL_ERR_DEVICE;
    if (status < 1 || status > kLargestStatus) return std::nullopt;
    return status;
}

std::string RefusalName(int status) {
    std::string name = proto::StatusName(static_cast<std::uint8_t>(status));
    if (name != "UNKNOWN" && name != "OK") return name;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(status & 0xFF));
    return hex;
}

std::string ResultName(int result) {
    if (const std::optional<int> status = RefusalStatus(result)) return "DEVICE+" + RefusalName(*status);
    for (const LibraryResult& known : kLibraryResults)
        if (known.code == result) return known.name;
    return "ERROR " + std::to_string(result);
}

#ifndef _WIN32
namespace {

// strerror_r comes in two shapes: the GNU one returns the text (in the buffer
// or not), the POSIX one fills the buffer and returns 0.
[[maybe_unused]] const char* TextOf(const char* gnu, const char* /*buffer*/) { return gnu; }
[[maybe_unused]] const char* TextOf(int posix, const char* buffer) { return posix == 0 ? buffer : nullptr; }

}  // namespace
#endif

std::string ErrorText(int error) {
#ifdef _WIN32
    // The Windows C library keeps strerror's text per thread.
    if (const char* text = std::strerror(error); text && text[0] != '\0') return text;
#else
    char buffer[256] = {};
    if (const char* text = TextOf(strerror_r(error, buffer, sizeof buffer), buffer); text && text[0] != '\0')
        return text;
#endif
    return "error " + std::to_string(error);
}

std::tm LocalTime(std::time_t t) {
    std::tm out{};
#if defined(_WIN32)
    localtime_s(&out, &t);
#else
    localtime_r(&t, &out);
#endif
    return out;
}

}  // namespace tarkel::bus
