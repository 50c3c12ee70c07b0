// The application icon (icon 128 of the Windows resources), built from the
// images under ":/icons" that the application library carries.
#pragma once

#include <QIcon>

namespace tarkel {

// Every size of the icon; a null icon when the images are not linked in.
QIcon AppIcon();

}  // namespace tarkel
