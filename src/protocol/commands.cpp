/*
 * Answers questions about command codes from one constant table, and about status codes from a
 * list of names indexed by value. FindCommand is the lookup that CommandName builds on, while
 * AnswerShapeValid takes an entry the caller has already found and holds answer data against its
 * bounds. Nothing here changes at run time, so calls need no order.
 */
#include "protocol/commands.h"

#include <array>

#include "protocol/frame.h"

namespace tarkel::proto {
namespace {

// Texts (firmware version, barcode) may fill a whole frame after the status byte.
constexpr std::size_t kMaxText = kMaxData - 1;

// Columns follow CommandInfo, with the largest OK payload before the smallest. The size must match
// the rows: a surplus slot would be zero-filled and have a null name.
constexpr std::array<CommandInfo, 16> kCommands{{
    {Command::Reset, "RESET", 0, kMaxText, 0},
    {Command::QueryState, "QUERY_STATE", 0, 6, 6},
    {Command::MoveCard, "MOVE_CARD", 1, 0, 0},
    {Command::EjectFront, "EJECT_FRONT", 0, 0, 0},
    {Command::EjectOut, "EJECT_OUT", 0, 0, 0},
    {Command::CaptureBack, "CAPTURE_BACK", 0, 0, 0},
    {Command::CaptureOut, "CAPTURE_OUT", 0, 0, 0},
    {Command::SetTerminationPos, "SET_TERMINATION_POS", 1, 0, 0},
    {Command::EnableWork, "ENABLE_WORK", 1, 0, 0},
    {Command::SetAutoEjectTime, "SET_AUTO_EJECT_TIME", 1, 0, 0},
    {Command::ReadRecycleCount, "READ_RECYCLE_COUNT", 0, 1, 1},
    {Command::ClearRecycleCount, "CLEAR_RECYCLE_COUNT", 0, 0, 0},
    {Command::MacInit, "MAC_INIT", 2, 0, 0},
    {Command::SetMacAddr, "SET_MAC_ADDR", 1, 0, 0},
    {Command::ReadBarcode, "READ_BARCODE", 0, kMaxText, 0},
    {Command::SetBarcode, "SET_BARCODE", 1, 0, 0},
}};

// The index is the status value, so the order must follow Status: BUSY is 8.
constexpr std::array<const char*, 9> kStatusNames{
    "OK",      "UNKNOWN_COMMAND", "BAD_LENGTH",    "BAD_PARAMETER",
    "NO_CARD", "ENTRY_FORBIDDEN", "MACHINE_FAULT", "BARCODE_UNREADABLE",
    "BUSY",
};

}  // namespace

std::span<const CommandInfo> AllCommands() { return kCommands; }

const CommandInfo* FindCommand(std::uint8_t code) {
    for (const CommandInfo& info : kCommands) {
        if (ToByte(info.command) == code) return &info;
    }
    return nullptr;
}

bool AnswerShapeValid(const CommandInfo& info, std::span<const std::uint8_t> data) {
    if (data.empty()) return false;
    // A refusal is the status byte alone: {4} passes, {4, 0} does not.
    if (data[0] != ToByte(Status::Ok)) return data.size() == 1;
    // QUERY_STATE needs 7 data bytes: 7 - 1 = 6 matches both bounds.
    const std::size_t payload = data.size() - 1;
    return payload >= info.minOkPayload && payload <= info.maxOkPayload;
}

const char* CommandName(std::uint8_t code) {
    const CommandInfo* info = FindCommand(code);
    return info ? info->name : "UNKNOWN";
}

const char* StatusName(std::uint8_t code) { return code < kStatusNames.size() ? kStatusNames[code] : "UNKNOWN"; }

}  // namespace tarkel::proto
