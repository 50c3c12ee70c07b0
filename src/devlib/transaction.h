// One request and its answer on an open port.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "open_port.h"
#include "protocol/commands.h"
#include "protocol/frame.h"

namespace tarkel::devlib {

struct Transaction {
    int result = 0;  // a TARKEL_* result code
    std::uint8_t sequence = 0;
    std::vector<std::uint8_t> request;      // bytes written
    std::vector<std::uint8_t> received;     // every byte read, in order
    std::size_t discarded = 0;              // received bytes before the answer that were not part of it
    std::optional<proto::Frame> answer;     // the accepted answer frame
    std::vector<std::uint8_t> answerBytes;  // that frame as it was on the wire
    std::size_t answerOffset = 0;           // where answerBytes begin in received
    std::string note;                       // why a transaction without an answer ended, or what it says of the line
};

// Sends `data` as `command` to `address` and waits for the matching answer.
// The caller holds port.callMutex and has checked that port.line is set.
Transaction RunTransaction(OpenPort& port, std::uint8_t address, const proto::CommandInfo& command,
                           std::span<const std::uint8_t> data);

}  // namespace tarkel::devlib
