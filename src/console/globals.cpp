/*
 * Defines the shared globals, starting out disconnected, without an address and idle.
 */
#include "globals.h"

std::atomic<TARKEL_HANDLE> g_hPort{nullptr};
unsigned char g_reply[TARKEL_REPLY_SIZE] = {};
std::uint8_t g_foundAddress = kNoAddressFound;
std::atomic<int> g_testRunning{0};
TestCounters g_testCounters;
