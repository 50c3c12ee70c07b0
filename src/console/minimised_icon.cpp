#include "minimised_icon.h"

namespace tarkel::ui {

QPoint MinimisedIconOrigin(QSize client, QSize icon) {
    // C++ integer division truncates toward zero, as the original's does.
    return {(client.width() - icon.width() + 1) / 2, (client.height() - icon.height() + 1) / 2};
}

}  // namespace tarkel::ui
