// Dialog layout 100: the About box.
#pragma once

#include "control_layer.h"

namespace tarkel::ui {

const DialogLayout& AboutLayout();

}  // namespace tarkel::ui
