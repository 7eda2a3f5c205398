#include "Processors.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace lumivane {
namespace {

// The process's affinity as a list of core numbers, and a way to narrow it
// for the length of a test: SetProcessAffinityMask on Windows (what
// "start /affinity" does), sched_setaffinity on Linux (what taskset does).
#if defined(_WIN32)
std::vector<int> AllowedCores()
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
bool Pin(const std::vector<int>& cores)
{
    DWORD_PTR mask = 0;
    for (int core : cores)
        mask |= DWORD_PTR { 1 } << core;
    return ::SetProcessAffinityMask(::GetCurrentProcess(), mask) != 0;
}
#elif defined(__linux__)
std::vector<int> AllowedCores()
{
    cpu_set_t set;
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int core = 0; core < CPU_SETSIZE; ++core)
            if (CPU_ISSET(core, &set))
                cores.push_back(core);
    return cores;
}
bool Pin(const std::vector<int>& cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : cores)
        CPU_SET(core, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}
#endif

TEST(UsableCoresTest, CountsOnlyTheCoresTheProcessMayRunOn)
{
#if defined(_WIN32) || defined(__linux__)
    const std::vector<int> allowed = AllowedCores();
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(UsableCores(), static_cast<int>(allowed.size()));
    struct TRestore {
        const std::vector<int>& Cores;
        ~TRestore() { Pin(Cores); }
    } restore { allowed };
    for (std::size_t count : { std::size_t { 1 }, std::size_t { 2 } }) {
        if (count > allowed.size())
            continue;
        SCOPED_TRACE(std::to_string(count) + " cores allowed");
        ASSERT_TRUE(Pin({ allowed.begin(), allowed.begin() + static_cast<std::ptrdiff_t>(count) }));
        EXPECT_EQ(UsableCores(), static_cast<int>(count));
    }
#else
    GTEST_SKIP() << "no affinity on this system";
#endif
}

} // namespace
} // namespace lumivane
