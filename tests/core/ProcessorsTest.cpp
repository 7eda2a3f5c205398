#include "Processors.h"

#include "Affinity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace lumivane {
namespace {

using test::AllowedCores;

// Also the cores the other threads of a parallel run start on: those pinned
// to, without the one the test runs on.
TEST(UsableCoresTest, CountsOnlyTheCoresTheProcessMayRunOn)
{
#if defined(LUMIVANE_TEST_AFFINITY)
    const std::vector<int> allowed = AllowedCores();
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
        EXPECT_EQ(UsableCores(), static_cast<int>(count));
        const std::vector<int> others = OtherUsableCores();
        EXPECT_EQ(others.size(), count - 1);
        for (int core : others)
            EXPECT_NE(std::find(cores.begin(), cores.end(), core), cores.end()) << core;
    }
#else
    GTEST_SKIP() << "no affinity on this system";
#endif
}

} // namespace
} // namespace lumivane
