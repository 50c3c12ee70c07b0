/*
 * Reads the process's own figures from the text files under /proc/self, afresh on each call.
 */
#include "process_stats.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace tarkel::bench {

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = -1;
            status >> kib;
            return kib;
        }
        // Skips the rest of the line, so that the next word read is a key again.
        status.ignore(4096, '\n');
    }
    return -1;
}

double RunQueueWaitSeconds() {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    if (error) return -1;
    double waited = 0;
    for (const auto& task : tasks) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long onCpu = 0;
        unsigned long long waiting = 0;
        // The field is in nanoseconds: 250000000 adds 0.25 s. A thread that ends before its file
        // is read adds nothing.
        if (schedstat >> onCpu >> waiting) waited += static_cast<double>(waiting) * 1e-9;
    }
    return waited;
}

}  // namespace tarkel::bench
