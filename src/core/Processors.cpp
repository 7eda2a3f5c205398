#include "Processors.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace lumivane {

namespace {
// The cores of the process's affinity mask, in order; none when it cannot be
// read.
std::vector<int> AllowedCores()
{
    std::vector<int> cores;
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cores;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &set))
            cores.push_back(core);
#endif
    return cores;
}

int CurrentCore()
{
#if defined(__linux__)
    return sched_getcpu();
#else
    return -1;
#endif
}
} // namespace

int UsableCores()
{
    const std::vector<int> allowed = AllowedCores();
    if (!allowed.empty())
        return static_cast<int>(allowed.size());
    // hardware_concurrency counts every core of the machine, whatever this
    // process may use.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::vector<int> OtherUsableCores()
{
    std::vector<int> cores = AllowedCores();
    std::erase(cores, CurrentCore());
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
