// Text rules of the event log that need no window: the time stamp in front of
// every entry, the count of line breaks, and the limit at which the log starts
// again.
#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringView>

#include "local_clock.h"

namespace tarkel {

// An append that finds the log counting this many lines or more empties it
// first: with one-line entries the log holds at most 499 of them.
inline constexpr int kLogLinesThatEmpty = 500;

// Every entry ends with this line break.
inline constexpr QLatin1String kLogLineEnd{"\r\n"};

// "hh:mm:ss:mmm" followed by the full-width colon U+FF1A, e.g. "09:05:03:007：".
QString FormatLogStamp(const LocalTime& time);

// Line breaks as the log box shows them: "\r\n" is one break, and so is a
// lone "\r", a lone "\n", U+2028 and U+2029. The lines of a text are its
// breaks plus one. Counting entry by entry gives the same sum as counting the
// whole text, because every entry ends in "\r\n".
int CountLineBreaks(QStringView text);

}  // namespace tarkel
