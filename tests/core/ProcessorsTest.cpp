#include "Processors.h"

#include "Affinity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lumivane {
namespace {

// Also the cores the other threads of a parallel run start on: those pinned
// to, without the one the test runs on.
TEST(UsableCoresTest, CountsOnlyTheCoresTheProcessMayRunOn)
{
    const std::vector<int> allowed = ProcessCores();
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(UsableCores(), static_cast<int>(allowed.size()));
    for (std::size_t count : { std::size_t { 1 }, std::size_t { 2 } }) {
        if (count > allowed.size())
            continue;
        SCOPED_TRACE(std::to_string(count) + " cores allowed");
        const std::vector<int> cores(
            allowed.begin(), allowed.begin() + static_cast<std::ptrdiff_t>(count));
        const test::TPinned pinned(cores);
        ASSERT_TRUE(pinned.Pinned());
        EXPECT_EQ(ProcessCores(), cores);
        EXPECT_EQ(UsableCores(), static_cast<int>(count));
        const std::vector<int> others = OtherUsableCores();
        EXPECT_EQ(others.size(), count - 1);
        for (int core : others)
            EXPECT_NE(std::find(cores.begin(), cores.end(), core), cores.end()) << core;
    }
    EXPECT_EQ(ProcessCores(), allowed);
}

// A thread moved to a core runs there at once, then may use every core
// again: the process's cores stay as they were.
TEST(UsableCoresTest, AMovedThreadKeepsTheProcesssCores)
{
    const std::vector<int> allowed = ProcessCores();
    ASSERT_FALSE(allowed.empty());
    for (int core : { allowed.front(), allowed.back() }) {
        MoveThisThreadTo(core);
        EXPECT_EQ(ProcessCores(), allowed) << core;
    }
    // A core the process may not use, or none at all, changes nothing.
    MoveThisThreadTo(-1);
    MoveThisThreadTo(100000);
    EXPECT_EQ(ProcessCores(), allowed);
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), CurrentCore()), allowed.end());
}

// A thread pinned by its maker runs on that core alone until it releases
// itself; then it may use every core the process may again (a move to
// another core, which a thread still pinned could not make, succeeds).
TEST(UsableCoresTest, APinnedThreadRunsOnItsCoreUntilReleased)
{
    const std::vector<int> allowed = ProcessCores();
    if (allowed.size() < 2)
        GTEST_SKIP() << "one core";
    for (const auto& cores :
        { std::pair { allowed[0], allowed[1] }, std::pair { allowed[1], allowed[0] } }) {
        const int pinned = cores.first;
        const int other = cores.second;
        std::atomic<bool> go { false };
        int first = -1;
        int moved = -1;
        std::thread thread([&] {
            go.wait(false);
            first = CurrentCore();
            ReleaseThisThread();
            MoveThisThreadTo(other);
            moved = CurrentCore();
        });
        const bool done = PinThread(thread, pinned);
        go = true;
        go.notify_one();
        thread.join();
#if defined(_WIN32)
        EXPECT_FALSE(done) << "Windows starts a thread on a core of its own";
#else
        ASSERT_TRUE(done) << pinned;
        EXPECT_EQ(first, pinned);
        EXPECT_EQ(moved, other);
#endif
    }
    // No such core: refused.
    std::thread idle([] {});
    EXPECT_FALSE(PinThread(idle, -1));
    EXPECT_FALSE(PinThread(idle, 100000));
    idle.join();
    EXPECT_EQ(ProcessCores(), allowed);
}

} // namespace
} // namespace lumivane
