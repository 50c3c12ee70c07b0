// Process-wide state shared by the console's handlers and the cycle-test worker.
#pragma once

#include <atomic>
#include <cstdint>

#include "cycle_operations.h"  // TestCounters
#include "message.h"           // g_english, written only by ApplyLanguage
#include "tarkel_dll.h"

// The open port, null while disconnected. Written only by the connection
// handlers; read by the handlers and the cycle-test worker at every call.
extern std::atomic<TARKEL_HANDLE> g_hPort;

// Reply buffer handed last to the library calls that take one; never read.
// The library writes it only while it holds the port's lock.
extern unsigned char g_reply[TARKEL_REPLY_SIZE];

// Highest address that answered the last connect probe; 255 for none.
// User-interface thread only.
inline constexpr std::uint8_t kNoAddressFound = 255;
extern std::uint8_t g_foundAddress;

// Cycle test: 1 while the test is to go on.
extern std::atomic<int> g_testRunning;

// The cycle test's counters. Reset by Start before the worker runs; written
// only by the worker afterwards.
using tarkel::cycle::TestCounters;
extern TestCounters g_testCounters;
