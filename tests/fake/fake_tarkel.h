// A scripted stand-in for the device library, for console tests.
// It records every call with its arguments, returns results chosen per
// function and address, and fills out-data chosen by the test. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tarkel_dll.h"
#include "tarkel_trace.h"

namespace tarkel::fake {

struct Call {
    std::string function;  // e.g. "Tarkel_Reset"
    TARKEL_HANDLE handle = nullptr;
    int address = -1;             // -1 for calls without an address
    std::vector<long long> args;  // further integer arguments, in order
    std::string text;             // the string argument of setlog and the open calls
    bool replyPassed = false;     // the reply buffer argument was non-null
};

// Forget every call and every scripted answer.
void Reset();

std::vector<Call> Calls();
std::vector<Call> CallsOf(const std::string& function);

// Result of a function for every address, or for one address (which wins).
void SetResult(const std::string& function, int result);
void SetResult(const std::string& function, int address, int result);

// Ports that Tarkel_CommOpen / Tarkel_CommOpenWithBaud open ("COM3"...).
// Every other name gives a null handle.
void SetOpenablePorts(std::set<std::string> names);
// What Tarkel_GetOpenError gives after an open that fails (on the thread
// that opened); by default TARKEL_OPEN_NO_SUCH_PORT, "no such port".
void SetOpenError(int code, std::string text);
// The handle the n-th successful open returns is HandleFor(name).
TARKEL_HANDLE HandleFor(const std::string& portName);

// Out-data. Texts are copied as raw bytes (no terminating zero is added, so a
// test can fill a whole buffer); the copy never exceeds the caller's buffer.
void SetVersion(int address, std::string bytes);
void SetStatus(int address, const StatusBlock& block);
void SetBarcode(int address, std::string bytes);
void SetRetainCount(int address, std::uint8_t count);

// What a failing Tarkel_QueryState does to the caller's block: Leave (the
// default) writes nothing; Fill writes the address's scripted block all the
// same, as a library may leave what it read before it failed.
enum class BlockOnFailure { Leave, Fill };
void SetBlockOnFailure(BlockOnFailure mode);

// Called after a call is recorded and before it returns (any thread): lets a
// test block a call, count overlaps or change the script mid-run.
void SetCallHook(std::function<void(const Call&)> hook);

// The trace hook: whoever installed a handler through Tarkel_SetTraceHandler
// (Reset leaves it, as it is the console's, not the test's). EmitTrace hands
// record to it on the calling thread, as the library does after a call;
// false when no handler is installed.
bool TraceHandlerInstalled();
bool EmitTrace(const TarkelTraceRecord& record);

}  // namespace tarkel::fake
