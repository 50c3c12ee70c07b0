// Texts that come from a device (firmware version, barcode data) are outside
// input: they are decoded from GBK and their control characters are escaped,
// so a device can neither garble nor split or forge a log line.
#pragma once

#include <QString>
#include <cstddef>

namespace tarkel {

// Decodes the bytes up to the first zero byte within capacity (at most
// capacity - 1 bytes when no zero comes earlier, leaving room for the
// terminator) as GBK. Bytes that are not valid GBK are shown as \xNN; CR, LF,
// tab, the other C0 codes and DEL are shown as \r, \n, \t and \xNN; a
// backslash is shown as \\ so the escapes cannot be forged either.
QString DecodeDeviceText(const char* bytes, std::size_t capacity);

}  // namespace tarkel
