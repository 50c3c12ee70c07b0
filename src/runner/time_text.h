// Local wall-clock time as the reports write it: ISO 8601 with milliseconds
// and the offset from UTC, e.g. "2025-03-14T14:03:07.215+01:00".
#pragma once

#include <QDateTime>
#include <string>

namespace tarkel::runner {

std::string IsoLocalTime(const QDateTime& time);
std::string IsoLocalNow();

}  // namespace tarkel::runner
