// Decoding of a device status block into the texts of the nine status labels.
#pragma once

#include <QString>
#include <array>
#include <utility>

#include "tarkel_dll.h"

namespace tarkel {

// (label identifier, text) in the order the labels are set: 1052, 1053, 1054,
// 1055, 1056, 1059, 1060, 1057, 1058. Each text is in the language g_english
// selects when that text is formatted.
using StatusTexts = std::array<std::pair<int, QString>, 9>;
StatusTexts DecodeStatus(const StatusBlock& block);

}  // namespace tarkel
