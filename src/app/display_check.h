// Whether a graphical session is available, checked before the Qt application
// object exists: without one Qt would abort with a long platform-plugin message.
#pragma once

#include <string>

namespace tarkel {

// Empty when the console can start; otherwise one line telling the operator
// why not and how to run it anyway.
std::string MissingDisplayReason();

}  // namespace tarkel
