/*
 * Returns a value-initialized StatusTexts for every block, without reading it.
 */
#include "status_decode.h"

namespace tarkel {

StatusTexts DecodeStatus(const StatusBlock&) { return {}; }

}  // namespace tarkel
