// The console's dialog layout (102): every control with its identifier, kind,
// place and size in dialog units, caption and style, plus the tab order.
#pragma once

#include "control_layer.h"

namespace tarkel::ui {

const DialogLayout& ConsoleLayout();

}  // namespace tarkel::ui
