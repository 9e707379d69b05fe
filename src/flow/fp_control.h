// The floating-point control of a thread: one file per processor.
#pragma once

#include <cstdint>

namespace norvi::flow {

// Puts the calling thread under the program's arithmetic regime before it
// starts the run.
void set_worker_floating_point_regime();

}  // namespace norvi::flow
