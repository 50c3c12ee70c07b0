// What the kernel counts for the calling process: its resident memory, and
// how long its threads have waited for a processor (a loaded machine delays
// every wake-up, which a benchmark of short transactions feels at once).
#pragma once

namespace tarkel::bench {

// VmRSS of /proc/self/status in KiB; -1 where it cannot be read.
long ResidentKiB();

// Time all threads of the process have spent runnable but waiting for a
// processor, summed (second field of /proc/self/task/*/schedstat); threads
// that have already ended are not counted. -1 where it cannot be read.
double RunQueueWaitSeconds();

}  // namespace tarkel::bench
