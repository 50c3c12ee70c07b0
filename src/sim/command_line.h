// The command line of tarkel_sim, and the small parsers it shares with the
// control channel (addresses, address lists, command names).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim_options.h"

namespace tarkel::sim {

struct ProgramOptions {
    SimOptions sim;
    bool help = false;
    bool quitOnEof = false;    // by default a closed standard input only ends the control channel
    std::string recordFile;    // the record as JSON, written when the program ends
};

struct ParsedCommandLine {
    ProgramOptions options;
    std::string error;  // empty when the command line was good
};

// `args` without the program name.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args);

std::string HelpText();

// "0".."15" or "0x0".."0xF".
std::optional<std::uint8_t> ParseAddress(std::string_view text);
// "0,3,12", "0-3,8": addresses in the order given, no repeats.
std::optional<std::vector<std::uint8_t>> ParseAddressList(std::string_view text);
// A command name of the bus ("EJECT_OUT", case-insensitive) or its code ("0x22").
std::optional<std::uint8_t> ParseCommandCode(std::string_view text);

}  // namespace tarkel::sim
