// The Windows side of the core's Processors.h, built into the core library
// on Windows (see this folder's CMakeLists.txt).
#include "Processors.h"

#include <algorithm>
#include <thread>
#include <windows.h>

namespace lumivane {

namespace {
// The cores of the process's affinity mask, in order; none when it cannot be
// read. The mask names the cores of the process's processor group that it
// may run on; "start /affinity" and SetProcessAffinityMask narrow it.
std::vector<int> AllowedCores()
{
    std::vector<int> cores;
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
        return cores;
    for (int core = 0; core < static_cast<int>(sizeof process * 8); ++core)
        if ((process >> core & 1) != 0)
            cores.push_back(core);
    return cores;
}
} // namespace

int UsableCores()
{
    const std::vector<int> allowed = AllowedCores();
    if (!allowed.empty())
        return static_cast<int>(allowed.size());
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::vector<int> OtherUsableCores()
{
    std::vector<int> cores = AllowedCores();
    std::erase(cores, static_cast<int>(::GetCurrentProcessorNumber()));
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
