#include "Processors.h"

#include "Affinity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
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

} // namespace
} // namespace lumivane
