#pragma once

#include <thread>
#include <vector>

namespace lumivane {

// Where this process's threads may run, and where they run now. "The cores
// the process may use" means the process's affinity mask on both systems: on
// Windows its process affinity mask ("start /affinity",
// SetProcessAffinityMask), on Linux the mask of its first thread (taskset,
// sched_setaffinity on the process id), which every thread it makes takes
// over. A thread narrowed on its own does not change it.
//
// The primitives ask the system and are implemented once per system
// (src/platform/linux/Processors.cpp, src/platform/win32/Processors.cpp); the
// counting over them is written once, in Processors.cpp.

// The cores the process may use, in order; none when the system does not say.
std::vector<int> ProcessCores();

// The core the calling thread runs on at this moment; -1 when the system does
// not say.
int CurrentCore();

// Moves the calling thread onto `core` at once, then lets it run on every
// core it could before, where it stays until the scheduler moves it. A new
// thread starts on the core of the thread that made it, where it first waits
// for that one's time slice to end; and some schedulers (that of the virtual
// machine the benchmarks run on) then leave it there, sharing that core, if
// it never sleeps, however idle the others are. A core the thread may not use
// changes nothing.
void MoveThisThreadTo(int core);

// Moves `thread`, just started by the caller, onto `core` from outside, at
// once, and keeps it there until it calls ReleaseThisThread: a new thread
// then need not first run on its maker's core in order to move itself, which
// there (the benchmarks' virtual machine) waited for the maker's time slice,
// 1 to 2.5 ms. False where the system refuses, or cannot do it (Windows,
// whose scheduler starts a thread on a core of its own); the thread then runs
// where it was.
bool PinThread(std::thread& thread, int core);

// Lets the calling thread run on every core the process may use again.
void ReleaseThisThread();

// Narrows the cores the process may use to `cores`, as taskset and "start
// /affinity" do; false when the system refuses. For the tests, which try the
// counting below on fewer cores than the machine has.
bool SetProcessCores(const std::vector<int>& cores);

// The number of cores the process may use, at least 1. A process pinned to
// fewer cores than the machine has (an affinity mask, a container's CPU set)
// counts only those, so work is not split into more threads than can run at
// once.
int UsableCores();

// The cores the process may use, in order, without the one the calling
// thread runs on now.
std::vector<int> OtherUsableCores();

} // namespace lumivane
