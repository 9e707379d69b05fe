// The whole pass of the program.
#pragma once

namespace norvi::flow {

// Edits, reads, computes, writes, shows and plots; returns 0. Called once per
// process, on the worker thread.
int run_sequence();

}  // namespace norvi::flow
