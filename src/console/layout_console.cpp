#include "layout_console.h"

namespace tarkel::ui {

const DialogLayout& ConsoleLayout() {
    static const DialogLayout layout{102, "", 563, 455, "MS Shell Dlg", 9, {}, {}};
    return layout;
}

}  // namespace tarkel::ui
