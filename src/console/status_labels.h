// The console's nine status labels: the texts of the windowless decoding
// (src/common/status_decode.h), each on the label that shows its field.
#pragma once

#include <QString>
#include <array>
#include <utility>

#include "status_decode.h"
#include "tarkel_dll.h"

namespace tarkel {

// (label identifier, text) in the order the labels are set: 1052, 1053, 1054,
// 1055, 1056, 1059, 1060, 1057, 1058. Each text is in the language g_english
// selects when that text is formatted.
using StatusLabelTexts = std::array<std::pair<int, QString>, kStatusFieldCount>;
StatusLabelTexts DecodeStatusLabels(const StatusBlock& block);

}  // namespace tarkel
