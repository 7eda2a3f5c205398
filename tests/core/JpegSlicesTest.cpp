#include "JpegSlices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lumivane {
namespace {

using TClock = TSliceClaims::TClock;

// Ten slices of 100 rows.
std::vector<int> TenSlices()
{
    std::vector<int> firsts(10);
    for (int k = 0; k < 10; ++k)
        firsts[static_cast<std::size_t>(k)] = k * 100;
    return firsts;
}

// Decoders racing for every slice: each slice goes to exactly one.
TEST(SliceClaims, EverySliceGoesToOneDecoder)
{
    constexpr int Slices = 2000;
    constexpr int Decoders = 4;
    std::vector<int> firsts(Slices);
    for (int k = 0; k < Slices; ++k)
        firsts[static_cast<std::size_t>(k)] = k;
    TSliceClaims claims(firsts, {}, Slices, Decoders);
    std::vector<std::vector<int>> won(Decoders);
    std::vector<std::thread> threads;
    threads.reserve(Decoders);
    for (int d = 0; d < Decoders; ++d)
        threads.emplace_back([&, d] {
            for (int k = 0; k < Slices; ++k)
                if (claims.Claim(k, d))
                    won[static_cast<std::size_t>(d)].push_back(k);
        });
    for (auto& thread : threads)
        thread.join();
    std::vector<int> owners(Slices, 0);
    for (const auto& slices : won)
        for (const int k : slices)
            ++owners[static_cast<std::size_t>(k)];
    for (int k = 0; k < Slices; ++k)
        EXPECT_EQ(owners[static_cast<std::size_t>(k)], 1) << k;
}

// Where a decoder done with its run starts again: decoder 0 has slice 0 and
// decoder 1 slices 5 to 9 (done, 500 rows at `thiefSpeed` rows a tick);
// decoder 0 is at row `at`, having come `at` rows at `victimSpeed`.
struct TStealCase {
    const char* Name;
    int At;
    double VictimSpeed;
    double ThiefSpeed;
    int Lead;
    int Expected; // the slice stolen, or -1
};

class SliceClaimsSteal : public ::testing::TestWithParam<TStealCase> { };

TEST_P(SliceClaimsSteal, StartsWhereBothFinishSoonest)
{
    const TStealCase& c = GetParam();
    TSliceClaims claims(TenSlices(), std::vector<int>(10, c.Lead), 1000, 2);
    ASSERT_TRUE(claims.Claim(0, 0));
    for (int k = 5; k < 10; ++k)
        ASSERT_TRUE(claims.Claim(k, 1));
    const TClock::time_point start {};
    const auto ticks
        = [&](double count) { return start + TClock::duration(static_cast<TClock::rep>(count)); };
    claims.Started(1, 500, start);
    claims.Reached(1, 1000);
    claims.Stopped(1, ticks(500 / c.ThiefSpeed));
    claims.Started(0, 0, start);
    claims.Reached(0, c.At);
    const int stolen = claims.Steal(1, ticks(c.At / c.VictimSpeed));
    EXPECT_EQ(stolen, c.Expected);
    if (stolen >= 0) {
        EXPECT_FALSE(claims.Claim(stolen, 0)) << "the stolen slice is the thief's";
        if (stolen > 1) {
            EXPECT_TRUE(claims.Claim(stolen - 1, 0)) << "the slice above is left to the victim";
        }
    }
}

// Rows left to decoder 0 alone: 500 - at; with a thief from slice s: it
// reaches s * 100 while the thief decodes lead + 500 - s * 100.
const TStealCase StealCases[] = {
    // Equal speeds, no lead: from 50, they meet at 275.
    { "EqualSpeeds", 50, 1, 1, 0, 3 },
    // A thief three times as fast takes more: they meet at 162.5.
    { "FasterThief", 50, 1, 3, 0, 1 },
    // A slower thief takes less: at half the speed they meet at 367.
    { "SlowerThief", 100, 1, 0.5, 0, 4 },
    // The lead moves the meeting down: with 100 rows, to 325.
    { "Lead", 50, 1, 1, 100, 3 },
    // A start costing as much as the rows left gains nothing.
    { "LeadTooLong", 50, 1, 1, 400, -1 },
    // Decoder 0 is past where a start would help.
    { "NearlyThere", 360, 1, 1, 60, -1 },
};

INSTANTIATE_TEST_SUITE_P(Cases, SliceClaimsSteal, ::testing::ValuesIn(StealCases),
    [](const auto& info) { return std::string(info.param.Name); });

// With two runs left, the thief helps the decoder that would finish last:
// decoder 0 (slices 1 to 3 left) is slower than decoder 1 (slices 6 to 8
// left), though both are as far from the end of their runs.
TEST(SliceClaims, StealsFromTheDecoderThatWouldFinishLast)
{
    TSliceClaims claims(TenSlices(), {}, 1000, 3);
    ASSERT_TRUE(claims.Claim(0, 0));
    ASSERT_TRUE(claims.Claim(4, 0));
    ASSERT_TRUE(claims.Claim(5, 1));
    ASSERT_TRUE(claims.Claim(9, 2));
    const TClock::time_point start {};
    const auto ticks = [&](int count) { return start + TClock::duration(count); };
    claims.Started(0, 0, start);
    claims.Reached(0, 50);
    claims.Started(1, 500, start);
    claims.Reached(1, 600);
    claims.Started(2, 900, start);
    claims.Reached(2, 1000);
    claims.Stopped(2, ticks(100));
    // Decoder 0: 50 rows in 100 ticks, 350 to go to row 400 (700 ticks);
    // decoder 1: 100 rows, 300 to go (300 ticks).
    const int stolen = claims.Steal(2, ticks(100));
    EXPECT_GE(stolen, 1);
    EXPECT_LE(stolen, 3);
    // Nothing is left to whoever asks once every slice is someone's.
    for (int k = 1; k < 10; ++k)
        claims.Claim(k, 1);
    EXPECT_EQ(claims.Steal(0, ticks(200)), -1);
    EXPECT_EQ(claims.Steal(2, ticks(200)), -1);
}

} // namespace
} // namespace lumivane
