// The Windows side of the core's Processors.h. The process's mask names the
// cores of its processor group that it may run on.
#include "Processors.h"

#include <windows.h>

namespace lumivane {

namespace {
constexpr int MaskBits = static_cast<int>(sizeof(DWORD_PTR) * 8);
} // namespace

std::vector<int> ProcessCores()
{
    std::vector<int> cores;
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
        return cores;
    for (int core = 0; core < MaskBits; ++core)
        if ((process >> core & 1) != 0)
            cores.push_back(core);
    return cores;
}

int CurrentCore()
{
    return static_cast<int>(::GetCurrentProcessorNumber());
}

void MoveThisThreadTo(int core)
{
    if (core < 0 || core >= MaskBits)
        return;
    // A mask without the thread's processor moves it; a core outside the
    // process's mask fails the call, and nothing changes.
    const HANDLE self = ::GetCurrentThread();
    const DWORD_PTR before = ::SetThreadAffinityMask(self, DWORD_PTR { 1 } << core);
    if (before != 0)
        ::SetThreadAffinityMask(self, before);
}

bool PinThread(std::thread&, int)
{
    return false;
}

void ReleaseThisThread()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
        ::SetThreadAffinityMask(::GetCurrentThread(), process);
}

bool SetProcessCores(const std::vector<int>& cores)
{
    DWORD_PTR mask = 0;
    for (int core : cores)
        if (core >= 0 && core < MaskBits)
            mask |= DWORD_PTR { 1 } << core;
    return ::SetProcessAffinityMask(::GetCurrentProcess(), mask) != 0;
}

} // namespace lumivane
