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

} // namespace lumivane
