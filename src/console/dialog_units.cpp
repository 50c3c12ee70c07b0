#include "dialog_units.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>

namespace tarkel::ui {
namespace {

// "MS Shell Dlg" exists only on Windows, where it maps to the system's dialog
// font (SimSun on a Chinese system). On Linux the Chinese captions need a CJK
// font: Noto Sans CJK SC (Debian's fonts-noto-cjk) when installed, otherwise
// the desktop's user-interface font, whose fallbacks supply what glyphs exist.
QString ResolveFamily(const QString& family) {
#if defined(Q_OS_WIN)
    return family;
#else
    if (family.compare(QStringLiteral("MS Shell Dlg"), Qt::CaseInsensitive) != 0 &&
        family.compare(QStringLiteral("MS Shell Dlg 2"), Qt::CaseInsensitive) != 0) {
        return family;
    }
    const QString cjk = QStringLiteral("Noto Sans CJK SC");
    if (QFontDatabase::hasFamily(cjk)) return cjk;
    return QApplication::font().family();
#endif
}

}  // namespace

QFont DialogFont(const char* family, int pointSize) {
    QFont font(ResolveFamily(QString::fromUtf8(family)));
    font.setPointSize(pointSize);
    return font;
}

QSize DialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Windows rounds the average of the 52 letters: (width / 26 + 1) / 2.
    return {(letters / 26 + 1) / 2, metrics.height()};
}

int ScaleRounded(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    const long long rounded = product >= 0 ? (product + half) / denominator : (product - half) / denominator;
    return static_cast<int>(rounded);
}

QRect DialogUnitsToPixels(QSize baseUnits, int x, int y, int width, int height) {
    const int left = ScaleRounded(x, baseUnits.width(), 4);
    const int top = ScaleRounded(y, baseUnits.height(), 8);
    const int right = ScaleRounded(x + width, baseUnits.width(), 4);
    const int bottom = ScaleRounded(y + height, baseUnits.height(), 8);
    return {left, top, right - left, bottom - top};
}

}  // namespace tarkel::ui
