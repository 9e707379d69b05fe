// What the POSIX hosts (window_posix.cpp, command_posix.cpp) need of the
// system beyond POSIX itself. One file per system, posix_system_<system>.cpp,
// which CMake adds where the system is the one built for.
#pragma once

#include <csignal>
#include <string>

namespace norvi::host {

// The full path of the program's own executable, links resolved; empty when
// the system cannot tell.
std::string executable_path();

// A descriptor, closed on exec, from which the given signals are read once
// they are blocked in every thread; -1 with errno when it cannot be had.
int open_signal_reader(const sigset_t& signals);

// The number of the signal read from such a descriptor that poll found
// ready: 0 when the read was interrupted or found nothing, -1 with errno
// when it failed.
int read_signal(int reader);

// The calling thread's nice value, 0 when the system cannot tell.
int own_thread_nice();

// Runs the calling thread at the given nice value, where the system lets it.
void set_own_thread_nice(int nice);

}  // namespace norvi::host
