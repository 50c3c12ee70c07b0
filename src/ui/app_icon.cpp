/*
 * Builds a new icon on each call from five square PNG resources, 16 to 256 pixels.
 */
#include "app_icon.h"

#include <array>

namespace tarkel {

QIcon AppIcon() {
    static constexpr std::array kSizes{16, 24, 32, 48, 256};
    QIcon icon;
    for (int size : kSizes) {
        icon.addFile(QStringLiteral(":/icons/tarkel_demo_%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace tarkel
