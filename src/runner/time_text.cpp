#include "time_text.h"

namespace tarkel::runner {

std::string IsoLocalTime(const QDateTime& time) {
    // A time with a fixed offset always carries it in its ISO text ("Z" at UTC).
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

std::string IsoLocalNow() { return IsoLocalTime(QDateTime::currentDateTime()); }

}  // namespace tarkel::runner
