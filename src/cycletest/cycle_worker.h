// One cycle-test worker thread of the console.
#pragma once

namespace tarkel::cycle {

class CycleWorker {};

}  // namespace tarkel::cycle
