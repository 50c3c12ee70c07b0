// Where the console draws its icon while minimised: centred in the client
// area, rounding as the Windows original does. Qt paints minimised windows
// itself, so only this arithmetic remains of that painting.
#pragma once

#include <QPoint>
#include <QSize>

namespace tarkel::ui {

// ((client - icon + 1) / 2) per axis, in signed integers, the division
// rounding toward zero: client 36 x 36 with a 32 x 32 icon gives (2, 2),
// client 0 x 0 gives (-15, -15).
QPoint MinimisedIconOrigin(QSize client, QSize icon);

}  // namespace tarkel::ui
