#include "Processors.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace lumivane {

int UsableCores()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
#endif
    // hardware_concurrency counts every core of the machine, whatever this
    // process may use.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::vector<int> OtherUsableCores()
{
    std::vector<int> cores;
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cores;
    const int here = sched_getcpu();
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &set) && core != here)
            cores.push_back(core);
#endif
    return cores;
}

void MoveThisThreadTo(int core)
{
#if defined(__linux__)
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
#else
    static_cast<void>(core);
#endif
}

} // namespace lumivane
