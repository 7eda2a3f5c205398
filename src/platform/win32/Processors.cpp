// The Windows side of the core's Processors.h, built into the core library
// on Windows (see this folder's CMakeLists.txt).
#include "Processors.h"

#include <algorithm>
#include <bit>
#include <thread>
#include <windows.h>

namespace lumivane {

int UsableCores()
{
    // The affinity mask names the cores of the process's processor group that
    // it may run on; "start /affinity" and SetProcessAffinityMask narrow it.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
        return std::popcount(static_cast<unsigned long long>(process));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace lumivane
