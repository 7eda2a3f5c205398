#include "Processors.h"

#include <algorithm>
#include <thread>

namespace lumivane {

int UsableCores()
{
    const std::vector<int> allowed = ProcessCores();
    if (!allowed.empty())
        return static_cast<int>(allowed.size());
    // hardware_concurrency counts every core of the machine, whatever this
    // process may use.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::vector<int> OtherUsableCores()
{
    std::vector<int> cores = ProcessCores();
    std::erase(cores, CurrentCore());
    return cores;
}

} // namespace lumivane
