#include "display_check.h"

#include <cstdlib>

namespace tarkel {
#if !defined(_WIN32) && !defined(__APPLE__)
namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace
#endif

std::string MissingDisplayReason() {
#if defined(_WIN32) || defined(__APPLE__)
    return {};  // the desktop is always there
#else
    // An explicit platform (offscreen, vnc, xcb with its own DISPLAY...) is the
    // caller's choice; otherwise Qt needs an X11 or Wayland session.
    if (IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) return {};
    return "tarkel_demo: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
           "start it in a desktop session, or headless with: xvfb-run -a tarkel_demo";
#endif
}

}  // namespace tarkel
