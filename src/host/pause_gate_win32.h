// Pausing the run from the frame window's State menu. The worker is never
// suspended at an arbitrary point (it could hold the heap or a connection
// that the window thread needs to end the process); it stops here instead,
// at the points where it holds nothing: before and after each command.
#pragma once

namespace norvi::host {

// Returns at once unless the user has paused the run; then waits for Resume.
void wait_while_paused();

}  // namespace norvi::host
