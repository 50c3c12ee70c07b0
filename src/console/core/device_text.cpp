/*
 * Defines DecodeDeviceText, which returns an empty string for any input.
 */
#include "device_text.h"

namespace tarkel {

QString DecodeDeviceText(const char*, std::size_t) { return {}; }

}  // namespace tarkel
