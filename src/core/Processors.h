#pragma once

#include <vector>

namespace lumivane {

// The number of cores this process may run on, at least 1. A process pinned
// to fewer cores than the machine has (an affinity mask, a container's CPU
// set) counts only those, so work is not split into more threads than can
// run at once. The Windows side lives in src/platform/win32/Processors.cpp,
// so the core itself includes no Windows header.
int UsableCores();

// The cores this process may run on, in order, without the one the calling
// thread runs on now.
std::vector<int> OtherUsableCores();

// Moves the calling thread onto `core` at once, then lets it run on every
// core it could before, where it stays until the scheduler moves it. A new
// thread starts on the core of the thread that made it, where it first waits
// for that one's time slice to end; and some schedulers (that of the virtual
// machine the benchmarks run on) then leave it there, sharing that core, if
// it never sleeps, however idle the others are. A core the thread may not use
// changes nothing.
void MoveThisThreadTo(int core);

} // namespace lumivane
