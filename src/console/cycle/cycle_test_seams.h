// Where tests steer the console's cycle-test workers: how a worker thread is
// made (so a test can make it fail) and how long the worker's pauses really
// last (so a test runs many passes without waiting them out in real time).
#pragma once

#include <functional>
#include <thread>

namespace tarkel::console {

// Starts thread running body; false when no thread can be made.
using ThreadLauncher = bool (*)(std::thread& thread, std::function<void()> body);

// The launcher the console uses from now on; returns the previous one.
ThreadLauncher SetThreadLauncher(ThreadLauncher launcher);
bool LaunchThread(std::thread& thread, std::function<void()> body);

// Every pause of the console's worker lasts its length divided by this (1 in
// the product); returns the previous divisor.
int SetPauseDivisor(int divisor);
int PauseDivisor();

}  // namespace tarkel::console
