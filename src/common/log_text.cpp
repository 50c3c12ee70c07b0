/*
 * Builds the time prefix of a log entry and counts line breaks in one forward pass over the text.
 */
#include "log_text.h"

namespace tarkel {

QString FormatLogStamp(const LocalTime& time) {
    return QString::asprintf("%02d:%02d:%02d:%03d：", time.hour, time.minute, time.second, time.millisecond);
}

namespace {

bool IsLineBreak(QChar c) {
    return c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

}  // namespace

int CountLineBreaks(QStringView text) {
    int breaks = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!IsLineBreak(text[i])) {
            continue;
        }
        ++breaks;
        const bool crlf = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
        if (crlf) {
            // Steps over the "\n" of a pair: "a\r\nb\n" counts 2 breaks, not 3.
            ++i;
        }
    }
    return breaks;
}

}  // namespace tarkel
