// The floating-point control of WebAssembly: there is none. Every operation
// rounds to nearest, ties to even, keeps subnormal numbers and raises no
// exception, which is already the regime the program asks of its worker (the
// traps themselves are checked in software after each operation, see
// wide_real). Nothing reads x87 or SSE registers on this processor.
#include "flow/fp_control.h"

namespace norvi::flow {

void set_worker_floating_point_regime() {}

}  // namespace norvi::flow
