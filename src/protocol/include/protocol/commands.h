// Command and status codes of the dispenser bus, and what each command
// carries. One table drives request validation, timeouts and trace names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarkel::proto {

enum class Command : std::uint8_t {
    Reset = 0x10,
    QueryState = 0x11,
    MoveCard = 0x20,
    EjectFront = 0x21,
    EjectOut = 0x22,
    CaptureBack = 0x23,
    CaptureOut = 0x24,
    SetTerminationPos = 0x30,
    EnableWork = 0x31,
    SetAutoEjectTime = 0x32,
    ReadRecycleCount = 0x40,
    ClearRecycleCount = 0x41,
    MacInit = 0x50,
    SetMacAddr = 0x51,
    ReadBarcode = 0x60,
    SetBarcode = 0x61,
};

// First data byte of every answer. A non-zero status carries no payload.
enum class Status : std::uint8_t {
    Ok = 0,
    UnknownCommand = 1,
    BadLength = 2,
    BadParameter = 3,
    NoCard = 4,
    EntryForbidden = 5,
    MachineFault = 6,
    BarcodeUnreadable = 7,
    Busy = 8,
};

struct CommandInfo {
    Command command;
    const char* name;
    std::size_t requestLength;  // exact number of request data bytes
    std::size_t maxOkPayload;   // largest payload after the status byte of an OK answer
    std::size_t minOkPayload;   // smallest one (equal to the largest for fixed answers)
};

// Every command of the bus, in code order.
std::span<const CommandInfo> AllCommands();

// The table entry of a code, or nullptr for a code the bus does not know.
const CommandInfo* FindCommand(std::uint8_t code);

// Whether answer data (status byte first) has the layout of an answer to
// `info`: an OK status with a payload between minOkPayload and maxOkPayload
// bytes, or a non-zero status byte alone.
bool AnswerShapeValid(const CommandInfo& info, std::span<const std::uint8_t> data);

// "RESET", "QUERY_STATE", ...; "UNKNOWN" for any other code.
const char* CommandName(std::uint8_t code);

// "OK", "UNKNOWN_COMMAND", ...; "UNKNOWN" for any other code.
const char* StatusName(std::uint8_t code);

constexpr std::uint8_t ToByte(Command c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t ToByte(Status s) { return static_cast<std::uint8_t>(s); }

}  // namespace tarkel::proto
