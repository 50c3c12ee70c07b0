// Decoding of a device status block into the texts of its nine status
// fields, with no window: the console shows them in its status labels, and
// the Python package keeps the same table as data.
#pragma once

#include <QString>
#include <array>
#include <cstddef>

#include "tarkel_dll.h"

namespace tarkel {

// The status fields, in the order DecodeStatus gives them (the order the
// console sets its labels in).
enum class StatusField {
    Sensor1,
    Sensor2,
    Sensor3,
    Channel,  // any of the three sensors
    CardInPosition,
    EnterCardState,
    MachineState,
    CardPosition,
    AutoEjectTime,
};
inline constexpr std::size_t kStatusFieldCount = 9;

struct StatusText {
    StatusField field;
    QString text;
};

// Every field with its text, in the order of StatusField. Each text is in the
// language g_english selects when that text is formatted.
using StatusTexts = std::array<StatusText, kStatusFieldCount>;
StatusTexts DecodeStatus(const StatusBlock& block);

}  // namespace tarkel
