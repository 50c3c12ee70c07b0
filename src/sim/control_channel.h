// The line-based control channel of tarkel_sim: one text command in, one
// reply text out. The commands are listed by its `help` line and by
// tarkel_sim --help.
#pragma once

#include <string>
#include <string_view>

#include "bus_simulator.h"

namespace tarkel::sim {

struct ControlReply {
    std::string text;  // what to print; may span several lines, ends with a newline unless empty
    bool quit = false;
};

ControlReply ExecuteControl(BusSimulator& simulator, std::string_view line);

}  // namespace tarkel::sim
