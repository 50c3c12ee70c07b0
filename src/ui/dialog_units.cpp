#include "dialog_units.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QRawFont>
#include <QSettings>
#include <QtEndian>
#include <cmath>

#if defined(Q_OS_WIN)
#  include "windows_api.h"
#endif

namespace tarkel::ui {
namespace {

bool IsShellDialogAlias(const QString& family) {
    return family.compare(QStringLiteral("MS Shell Dlg"), Qt::CaseInsensitive) == 0 ||
           family.compare(QStringLiteral("MS Shell Dlg 2"), Qt::CaseInsensitive) == 0;
}

#if defined(Q_OS_WIN)
// "MS Shell Dlg" is no font but a name that Windows resolves through the
// registry's font substitutes (Microsoft Sans Serif, Tahoma...); Qt's font
// database lists only real faces, so the console resolves it the same way.
QString SubstitutedFace(const QString& family) {
    const QSettings substitutes(
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes"),
        QSettings::NativeFormat);
    return substitutes.value(family).toString();
}

// The face of the system's message font (the one of message boxes and
// dialogs without a font of their own), or "".
QString MessageFontFace() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) return {};
    return QString::fromWCharArray(metrics.lfMessageFont.lfFaceName);
}

// Sans-serif faces of Windows, and of Wine's host, with the metrics of the
// Windows dialog fonts or close to them: the last resort when neither the
// substitute nor the message font is a face Qt lists (as in a Wine prefix
// whose substitute names a font it does not have).
constexpr const char* kSansFaces[] = {"Microsoft Sans Serif", "Tahoma", "Segoe UI",   "Arial",
                                      "Liberation Sans",      "Arimo",  "DejaVu Sans"};

// What a Windows dialog with "MS Shell Dlg" shows: the substitute's face;
// when that cannot be had, the message font's face, as the dialog manager
// falls back to it; never the serif face Qt would match an unknown name with.
// A face counts when Qt draws with that very face: Qt lists the registry's
// substitutes as names of their own too, so a name it knows may still lead
// to another face (under Wine, "Tahoma" led to a math font).
bool DrawnAsNamed(const QString& face) {
    return !face.isEmpty() && QFontInfo(QFont(face)).family().compare(face, Qt::CaseInsensitive) == 0;
}

QString ShellDialogFace(const QString& alias) {
    QStringList candidates{SubstitutedFace(alias), MessageFontFace()};
    for (const char* face : kSansFaces) candidates << QString::fromLatin1(face);
    for (const QString& face : candidates) {
        if (DrawnAsNamed(face)) return face;
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}
#else
// Latin faces with the metrics of Arial, in order of preference. At 9 points
// on 96 dpi they give the dialog base units of the Windows dialog fonts
// (7 x 14), and their letters are as wide as the Windows dialog font's, so
// the captions take the room the layout gives them.
constexpr const char* kLatinFaces[] = {"Liberation Sans", "Arimo"};

QString LatinFace() {
    for (const char* face : kLatinFaces) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(face))) return QString::fromLatin1(face);
    }
    return QApplication::font().family();
}
#endif

// Where the OS/2 table keeps usWinAscent and usWinDescent (two big-endian
// 16-bit values, present in every version of the table).
constexpr int kWinAscentOffset = 74;
constexpr int kWinDescentOffset = 76;

// The font's height without external leading as Windows measures it: the
// Windows ascent and descent of the font file, each scaled to the pixel size
// and rounded. Fonts without them fall back to the ascent and descent that
// Qt reports.
int CellHeight(const QFont& font) {
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray os2 = raw.isValid() ? raw.fontTable("OS/2") : QByteArray();
    if (os2.size() >= kWinDescentOffset + 2 && raw.unitsPerEm() > 0) {
        const auto* bytes = reinterpret_cast<const uchar*>(os2.constData());
        const int ascent = qFromBigEndian<quint16>(bytes + kWinAscentOffset);
        const int descent = qFromBigEndian<quint16>(bytes + kWinDescentOffset);
        if (ascent + descent > 0) {
            // Windows asks for a whole number of pixels per em.
            const double scale = std::round(raw.pixelSize()) / raw.unitsPerEm();
            return static_cast<int>(std::lround(ascent * scale) + std::lround(descent * scale));
        }
    }
    const QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
}

}  // namespace

QFont DialogFont(const char* family, int pointSize) {
    const QString name = QString::fromUtf8(family);
#if defined(Q_OS_WIN)
    QFont font(IsShellDialogAlias(name) ? ShellDialogFace(name) : name);
    font.setStyleHint(QFont::SansSerif);
#else
    // "MS Shell Dlg" exists only on Windows. Here the Latin face stands for
    // it, and the Chinese captions' glyphs come from the system's fallback
    // font for the script (Noto Sans CJK SC with Debian's fonts-noto-cjk).
    QFont font(IsShellDialogAlias(name) ? LatinFace() : name);
    font.setStyleHint(QFont::SansSerif);
#endif
    font.setPointSize(pointSize);
    return font;
}

void UseDrawableApplicationFont() {
#if defined(Q_OS_WIN)
    QFont font = QApplication::font();
    if (DrawnAsNamed(font.family())) return;
    font.setFamily(ShellDialogFace(QStringLiteral("MS Shell Dlg 2")));
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
#endif
}

QSize DialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Windows rounds the average of the 52 letters: (width / 26 + 1) / 2.
    return {(letters / 26 + 1) / 2, CellHeight(font)};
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
