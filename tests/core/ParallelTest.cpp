#include "Parallel.h"

#include "Affinity.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace lumivane {
namespace {

// Two threads on two cores start on different ones: a new thread starts on
// its maker's core, and a scheduler that leaves a thread that never sleeps
// there (for a while, or for good) has both take turns on one core, which is
// why a placed thread is moved before its task (README, "Tests and
// benchmarks", has the measures). As a scheduler may still move either thread
// at any moment (the two cores are shared with the rest of the machine),
// three tries in four are asked.
// Only on Linux is where a thread starts this plain: under Wine a change of
// affinity is a call to the server, in which the thread sleeps and may wake
// anywhere.
TEST(RunInParallel, TasksStartOnCoresOfTheirOwn)
{
#if defined(__linux__)
    const std::vector<int> allowed = ProcessCores();
    if (allowed.size() < 2)
        GTEST_SKIP() << "one core";
    const test::TPinned pinned({ allowed[0], allowed[1] });
    ASSERT_TRUE(pinned.Pinned());
    // Each way of starting a thread writes where the maker and the new
    // thread ran first.
    const struct {
        const char* Name;
        std::function<void(int (&cores)[2])> Start;
    } ways[] = {
        { "RunInParallel",
            [](int(&cores)[2]) { RunInParallel(2, [&](int k) { cores[k] = CurrentCore(); }); } },
        { "TThreadPlacer (the stream's worker)",
            [](int(&cores)[2]) {
                std::thread thread = TThreadPlacer().Start([&] { cores[1] = CurrentCore(); });
                cores[0] = CurrentCore();
                thread.join();
            } },
    };
    for (const auto& way : ways) {
        constexpr int Tries = 20;
        int apart = 0;
        for (int attempt = 0; attempt < Tries; ++attempt) {
            int cores[2] { -1, -1 };
            way.Start(cores);
            apart += cores[0] != cores[1] ? 1 : 0;
        }
        EXPECT_GE(apart, Tries * 3 / 4) << way.Name << ": tries that started on different cores";
    }
#else
    GTEST_SKIP() << "where a thread starts is plain only on Linux";
#endif
}

} // namespace
} // namespace lumivane
