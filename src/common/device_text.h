// Texts that come from a device (firmware version, barcode data) are outside
// input: they are decoded from GBK and their control characters are escaped,
// so a device can neither garble a log line nor split or forge one.
#pragma once

#include <QString>
#include <cstddef>

namespace tarkel {

// Decodes the bytes before the first zero byte within capacity as GBK. When
// no zero byte comes within capacity, the last byte is dropped as the buffer's
// terminator would replace it, so at most capacity - 1 bytes are shown.
// Bytes that are not valid GBK, or that GBK maps to no character of its own
// (the private-use area), are shown as \xNN (two upper-case hex digits);
// CR, LF and tab as \r, \n and \t; the other C0 codes and DEL as \xNN.
// Printable text, backslashes included, is shown unchanged.
QString DecodeDeviceText(const char* bytes, std::size_t capacity);

}  // namespace tarkel
