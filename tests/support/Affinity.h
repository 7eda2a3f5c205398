#pragma once

// The cores a test may run on, and a way to narrow them for the length of a
// test: SetProcessAffinityMask on Windows (what "start /affinity" does),
// sched_setaffinity on Linux (what taskset does).

#include <vector>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace lumivane::test {

#if defined(_WIN32) || defined(__linux__)
#define LUMIVANE_TEST_AFFINITY 1

// The process's affinity as a list of core numbers.
#if defined(_WIN32)
inline std::vector<int> AllowedCores()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    std::vector<int> cores;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
        for (int core = 0; core < 64; ++core)
            if (process & (DWORD_PTR { 1 } << core))
                cores.push_back(core);
    return cores;
}
inline bool Pin(const std::vector<int>& cores)
{
    DWORD_PTR mask = 0;
    for (int core : cores)
        mask |= DWORD_PTR { 1 } << core;
    return ::SetProcessAffinityMask(::GetCurrentProcess(), mask) != 0;
}
inline int CurrentCore()
{
    return static_cast<int>(::GetCurrentProcessorNumber());
}
#else
inline std::vector<int> AllowedCores()
{
    cpu_set_t set;
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int core = 0; core < CPU_SETSIZE; ++core)
            if (CPU_ISSET(core, &set))
                cores.push_back(core);
    return cores;
}
inline bool Pin(const std::vector<int>& cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : cores)
        CPU_SET(core, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}
inline int CurrentCore()
{
    return sched_getcpu();
}
#endif

// Pins to the given cores until the end of the scope, then allows what was
// allowed before.
class TPinned {
public:
    explicit TPinned(const std::vector<int>& cores)
        : FBefore(AllowedCores())
        , FPinned(Pin(cores))
    {
    }
    ~TPinned() { Pin(FBefore); }
    TPinned(const TPinned&) = delete;
    TPinned& operator=(const TPinned&) = delete;
    bool Pinned() const { return FPinned; }

private:
    std::vector<int> FBefore;
    bool FPinned;
};
#endif

} // namespace lumivane::test
