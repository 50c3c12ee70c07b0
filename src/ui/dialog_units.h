// Dialog units: layouts give places and sizes in units of the dialog's font,
// a quarter of the font's average character width horizontally and an eighth
// of its height vertically, as the Windows dialog manager measures them.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace tarkel::ui {

// The font a layout names, at its point size. "MS Shell Dlg" is a Windows
// alias; elsewhere a Latin face with the metrics of the Windows dialog fonts
// stands for it, and Chinese glyphs come from the system's fallback font.
QFont DialogFont(const char* family, int pointSize);

// On Windows: when the system's default font (the application's font, which
// the windows without a font of their own use, the Statistics window's
// charts among them) is a face Qt does not draw as named, as in a Wine
// prefix without the message font's face, the application's font becomes the
// dialog font's sans-serif face at the same size, so no window falls back to
// a serif face. Elsewhere nothing changes. Call after the application object
// exists.
void UseDrawableApplicationFont();

// The base units of a font in pixels, measured as Windows measures a dialog
// font: the average width of the 52 letters A-Z a-z, rounded, and the height
// without external leading (the font file's Windows ascent plus descent).
QSize DialogBaseUnits(const QFont& font);

// value * numerator / denominator, rounded half away from zero (MulDiv).
int ScaleRounded(int value, int numerator, int denominator);

// A dialog-unit rectangle in pixels: each edge is mapped on its own, so
// neighbouring controls stay flush.
QRect DialogUnitsToPixels(QSize baseUnits, int x, int y, int width, int height);

}  // namespace tarkel::ui
