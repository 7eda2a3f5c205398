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

std::vector<int> OtherUsableCores()
{
    std::vector<int> cores;
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
        return cores;
    const int here = static_cast<int>(::GetCurrentProcessorNumber());
    for (int core = 0; core < static_cast<int>(sizeof process * 8); ++core)
        if ((process >> core & 1) != 0 && core != here)
            cores.push_back(core);
    return cores;
}

void MoveThisThreadTo(int core)
{
    if (core < 0 || core >= static_cast<int>(sizeof(DWORD_PTR) * 8))
        return;
    // A mask without the thread's processor moves it; a core outside the
    // process's mask fails the call, and nothing changes.
    const HANDLE self = ::GetCurrentThread();
    const DWORD_PTR before = ::SetThreadAffinityMask(self, DWORD_PTR { 1 } << core);
    if (before != 0)
        ::SetThreadAffinityMask(self, before);
}

} // namespace lumivane
