// status_rate_bench PORT BAUD SECONDS: status queries of address 0 through
// the C interface, as fast as one handle serves them, for SECONDS after five
// warm-up calls. The C side of python_call_bench.py, which runs it against
// the same simulator as the Python package, in turns with it; prints one
// line:
//
//   calls N failures F seconds S rate R cpu C
//
// C is the processor time the program used in the timed part, in seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "tarkel_dll.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: status_rate_bench PORT BAUD SECONDS\n");
        return 2;
    }
    const int baud = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    TARKEL_HANDLE handle = Tarkel_CommOpenWithBaud(argv[1], baud);
    if (handle == nullptr) {
        std::fprintf(stderr, "status_rate_bench: cannot open %s at %d baud\n", argv[1], baud);
        return 1;
    }
    StatusBlock block{};
    for (int i = 0; i < 5; ++i) Tarkel_QueryState(handle, 0, &block, nullptr);

    using Clock = std::chrono::steady_clock;
    long calls = 0;
    long failures = 0;
    const Clock::time_point start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    double elapsed = 0;
    while (elapsed < seconds) {
        if (Tarkel_QueryState(handle, 0, &block, nullptr) != TARKEL_OK) ++failures;
        ++calls;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    Tarkel_CommClose(handle);
    std::printf("calls %ld failures %ld seconds %.6f rate %.3f cpu %.6f\n", calls, failures, elapsed,
                static_cast<double>(calls) / elapsed, cpu);
    return failures == 0 ? 0 : 1;
}
