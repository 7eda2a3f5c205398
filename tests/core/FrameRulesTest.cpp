/*
 * Checks the rules that match a value to an item, tell whether an interval runs a slideshow, place
 * a resized square and pick the first picture name. Most tests walk a local table in one loop with
 * EXPECT_EQ, so a failing row is reported and the rest still run. The tests share only the two
 * constant tag lists.
 */
#include "FrameRules.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace lumivane {
namespace {

const std::vector<std::int64_t> Sizes
    = { 160, 240, 320, 400, 480, 560, 640, 720, 800, 880, 960, 1040 };
// Zero stands first, so a value of 0 matches item 0 here, while the same 0 matches nothing in
// Sizes.
const std::vector<std::int64_t> Intervals = { 0, 5000, 7000, 10000, 13000, 15000, 30000, 60000,
    120000, 180000, 300000, 600000, 1800000, 3600000 };

TEST(ItemForValue, ChecksTheItemOfThatTagOrNone)
{
    struct TCase {
        const std::vector<std::int64_t>& Tags;
        std::int64_t Value;
        std::optional<int> Index;
    };
    const TCase cases[] = {
        { Sizes, 160, 0 },
        { Sizes, 240, 1 },
        { Sizes, 1040, 11 },
        { Sizes, 300, std::nullopt }, // between two items
        { Sizes, 0, std::nullopt },
        { Intervals, 0, 0 }, // "なし"
        { Intervals, 5000, 1 },
        { Intervals, 3600000, 13 },
        { Intervals, 12345, std::nullopt },
        { Intervals, -5000, std::nullopt },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ItemForValue(c.Tags, c.Value), c.Index) << c.Value;
    EXPECT_EQ(ItemForValue({}, 0), std::nullopt);
    // Two items of one tag: the first carries the mark.
    const std::vector<std::int64_t> twice = { 5, 7, 7 };
    EXPECT_EQ(ItemForValue(twice, 7), 1);
}

TEST(SlideshowRuns, ForEveryIntervalButZero)
{
    EXPECT_FALSE(SlideshowRuns(0));
    // The rule is unequal to zero, not above zero: -1 and the lowest 32-bit value run as well.
    for (std::int64_t interval :
        { std::int64_t { 1 }, std::int64_t { 5000 }, std::int64_t { 12345 }, std::int64_t { -1 },
            std::int64_t { std::numeric_limits<std::int32_t>::min() } })
        EXPECT_TRUE(SlideshowRuns(interval)) << interval;
}

// The expected corner is Left + Width / 2 - Side / 2, each division in integers. From 160 to 81 at
// 0 that is 80 - 40 = 40; halving the difference instead, (160 - 81) / 2, would give 39 and fail
// that row.
TEST(ResizedAboutCentre, KeepsTheCentreWithHalvesTruncatedTowardZero)
{
    struct TCase {
        TRect Frame;
        std::int32_t Side;
        TRect Resized;
    };
    const TCase cases[] = {
        // 240 at (100, 100) to 480: the centre stays at (220, 220).
        { SquareAt(100, 100, 240), 480, SquareAt(-20, -20, 480) },
        { SquareAt(100, 100, 240), 160, SquareAt(140, 140, 160) },
        { SquareAt(100, 100, 240), 240, SquareAt(100, 100, 240) },
        // Odd sides: each half truncated on its own.
        { SquareAt(0, 0, 161), 80, SquareAt(40, 40, 80) },
        { SquareAt(0, 0, 160), 81, SquareAt(40, 40, 81) },
        // Partly off the screen: truncation toward zero, not downward.
        { SquareAt(-300, -301, 240), 1040, SquareAt(-700, -701, 1040) },
        { SquareAt(-1, -1, 3), 2, SquareAt(-1, -1, 2) },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ResizedAboutCentre(c.Frame, c.Side), c.Resized)
            << c.Frame.Left << ", " << c.Frame.Top << " " << c.Frame.Width() << " to " << c.Side;
}

TEST(FirstPicture, IsTheFirstNameOfAPictureThatCanBeShown)
{
    using TNames = std::vector<std::wstring>;
    struct TCase {
        TNames Names;
        std::optional<std::size_t> First;
    };
    // The result is a position in the given list. The fourth row gives 3 because a device name
    // before the first dot rules a name out, whatever extension follows; B.JPG shows that capitals
    // match too.
    const TCase cases[] = {
        { {}, std::nullopt }, { { L"a.txt", L"b.png", L"c.jpeg" }, std::nullopt },
        { { L"a.txt", L"B.JPG", L"c.bmp" }, 1 },
        { { L"x.bmp", L"a.jpg" }, 0 }, // the list's order, not the alphabet's
        { { L"com1.jpg", L"aux.bmp", L"nul.tar.jpg", L"z.jpg" }, 3 },
        { { L"com1.jpg" }, std::nullopt }, { { L"com10.jpg" }, 0 }, // no device
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FirstPicture(c.Names), c.First) << c.Names.size();
}

} // namespace
} // namespace lumivane
