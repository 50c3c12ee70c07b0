// The console's string resources by identifier (string 101: the About entry).
#pragma once

#include <QString>

namespace tarkel::ui {

// The string with that identifier; empty when there is none.
QString LoadResourceString(int id);

}  // namespace tarkel::ui
