// The Linux side of the core's Processors.h: the process's mask is that of
// its first thread, whose id is the process's.
#include "Processors.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace lumivane {

std::vector<int> ProcessCores()
{
    std::vector<int> cores;
    cpu_set_t set;
    if (sched_getaffinity(getpid(), sizeof set, &set) != 0)
        return cores;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &set))
            cores.push_back(core);
    return cores;
}

int CurrentCore()
{
    return sched_getcpu();
}

void MoveThisThreadTo(int core)
{
    cpu_set_t before;
    if (core < 0 || core >= CPU_SETSIZE || sched_getaffinity(0, sizeof before, &before) != 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    // A mask without the thread's core moves it before the call returns; a
    // core outside the mask fails the call, and nothing changes.
    if (sched_setaffinity(0, sizeof one, &one) == 0)
        sched_setaffinity(0, sizeof before, &before);
}

bool PinThread(std::thread& thread, int core)
{
    if (core < 0 || core >= CPU_SETSIZE)
        return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    // A thread that waits in its maker's core's queue moves to the core's
    // queue before the call returns.
    return pthread_setaffinity_np(thread.native_handle(), sizeof one, &one) == 0;
}

void ReleaseThisThread()
{
    cpu_set_t set;
    if (sched_getaffinity(getpid(), sizeof set, &set) == 0)
        sched_setaffinity(0, sizeof set, &set);
}

bool SetProcessCores(const std::vector<int>& cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : cores)
        if (core >= 0 && core < CPU_SETSIZE)
            CPU_SET(core, &set);
    return sched_setaffinity(getpid(), sizeof set, &set) == 0;
}

} // namespace lumivane
