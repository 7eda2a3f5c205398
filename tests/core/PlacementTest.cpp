#include "Placement.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <vector>

namespace lumivane {

// Found by gtest through the argument's namespace, so it lives outside the
// unnamed one.
void PrintTo(const TRect& rect, std::ostream* out)
{
    *out << "(" << rect.Left << ", " << rect.Top << ")-(" << rect.Right << ", " << rect.Bottom
         << ")";
}

namespace {

constexpr TRect Primary { 0, 0, 1280, 984 }; // a work area above a 40-pixel task bar
constexpr TRect RightMonitor { 1280, 0, 3200, 1080 };
constexpr TRect LeftMonitor { -1920, 0, 0, 1080 };

struct TPlacementCase {
    const char* Name;
    TRect Home;
    std::vector<TRect> Areas;
    TRect Expected;
};

void ExpectPlaced(std::span<const TPlacementCase> cases)
{
    for (const TPlacementCase& test : cases) {
        TRect placed = PlaceFrame(test.Home, test.Areas);
        EXPECT_EQ(placed, test.Expected) << test.Name;
        // Wherever it lands, the frame keeps its size and can be reached.
        EXPECT_EQ(placed.Width(), test.Home.Width()) << test.Name;
        EXPECT_EQ(placed.Height(), test.Home.Height()) << test.Name;
        if (!test.Areas.empty()) {
            EXPECT_TRUE(IsReachable(placed, test.Areas)) << test.Name;
        }
    }
}

TEST(PlaceFrame, KeepsAFrameWithAtLeast48By48PixelsOnOneWorkArea)
{
    const TPlacementCase cases[] = {
        { "inside stays", { 100, 100, 340, 340 }, { Primary }, { 100, 100, 340, 340 } },
        { "one pixel overlapping is lost: it moves", { -239, -239, 1, 1 }, { Primary },
            { 0, 0, 240, 240 } },
        { "exactly 48 x 48 in the corner stays", { -192, -192, 48, 48 }, { Primary },
            { -192, -192, 48, 48 } },
        { "47 across in the corner moves", { -193, -192, 47, 48 }, { Primary },
            { 0, 0, 240, 240 } },
        { "47 down above the task bar moves", { 500, 937, 740, 1177 }, { Primary },
            { 500, 744, 740, 984 } },
        { "48 down above the task bar stays", { 500, 936, 740, 1176 }, { Primary },
            { 500, 936, 740, 1176 } },
        { "partly off the right edge with 180 across on it stays", { 1100, 100, 1340, 340 },
            { Primary }, { 1100, 100, 1340, 340 } },
        { "touching the edge is outside", { -240, 10, 0, 250 }, { Primary }, { 0, 10, 240, 250 } },
        { "far right comes back to the right edge", { 5000, 100, 5240, 340 }, { Primary },
            { 1040, 100, 1280, 340 } },
        { "above and left goes to the corner", { -900, -700, -660, -460 }, { Primary },
            { 0, 0, 240, 240 } },
        { "below the task bar", { 200, 990, 440, 1230 }, { Primary }, { 200, 744, 440, 984 } },
        { "40 x 40 on each of four monitors meeting at a corner moves onto one",
            { 960, 944, 1040, 1024 },
            { TRect { 0, 0, 1000, 984 }, TRect { 1000, 0, 2000, 984 }, TRect { 0, 984, 1000, 1968 },
                TRect { 1000, 984, 2000, 1968 } },
            { 920, 904, 1000, 984 } },
        { "a frame smaller than 48 x 48 wholly on the area stays", { 10, 10, 40, 40 }, { Primary },
            { 10, 10, 40, 40 } },
    };
    ExpectPlaced(cases);
}

TEST(PlaceFrame, BringsAFrameFromAMonitorThatIsGoneOrChanged)
{
    const TRect shrunk { 1280, 0, 2560, 1024 }; // the right monitor at 1280 x 1024
    const TPlacementCase cases[] = {
        { "on the second monitor stays", { 2000, 500, 2480, 980 }, { Primary, RightMonitor },
            { 2000, 500, 2480, 980 } },
        { "the second monitor gone: onto the primary's right edge", { 2000, 500, 2480, 980 },
            { Primary }, { 800, 500, 1280, 980 } },
        { "beyond the shrunk monitor: into its corner", { 2700, 800, 2940, 1040 },
            { Primary, shrunk }, { 2320, 784, 2560, 1024 } },
        { "60 across still on the shrunk monitor stays", { 2500, 100, 2740, 340 },
            { Primary, shrunk }, { 2500, 100, 2740, 340 } },
        { "the nearer of two monitors", { 3300, 200, 3540, 440 }, { Primary, RightMonitor },
            { 2960, 200, 3200, 440 } },
        { "left of the primary, negative coordinates, stays", { -1500, 300, -1260, 540 },
            { Primary, LeftMonitor }, { -1500, 300, -1260, 540 } },
        { "past the left monitor's left edge, 210 across on it, stays", { -1950, 100, -1710, 340 },
            { Primary, LeftMonitor }, { -1950, 100, -1710, 340 } },
        { "past the left monitor's left edge, 10 across on it, moves", { -2150, 100, -1910, 340 },
            { Primary, LeftMonitor }, { -1920, 100, -1680, 340 } },
        { "the left monitor gone: onto the primary's left edge", { -1500, 300, -1260, 540 },
            { Primary }, { 0, 300, 240, 540 } },
        // The right monitor became the primary, so it now starts at 0, 0 and
        // the old primary lies left of it: a home that was on the old primary
        // lies on the new one, which is all coordinates can say; one that was
        // on the right monitor lies past both and comes to the nearer.
        { "switched primary: a home at the old primary's left is on the new one",
            { 100, 100, 580, 580 }, { TRect { 0, 0, 1280, 1024 }, TRect { -1920, 0, 0, 1080 } },
            { 100, 100, 580, 580 } },
        { "switched primary: a home on the old second monitor comes to the new primary",
            { 2000, 100, 2480, 580 }, { TRect { 0, 0, 1280, 1024 }, TRect { -1920, 0, 0, 1080 } },
            { 800, 100, 1280, 580 } },
    };
    ExpectPlaced(cases);
}

TEST(PlaceFrame, PlacesAFrameLargerThanTheMonitorByItsTopLeftCorner)
{
    const TRect small { 0, 0, 800, 600 };
    const TPlacementCase cases[] = {
        { "taller than the area keeps its top on it", { 3000, 3000, 4040, 4040 }, { Primary },
            { 240, 0, 1280, 1040 } },
        { "larger both ways: its top-left on the area's", { 3000, 3000, 4040, 4040 }, { small },
            { 0, 0, 1040, 1040 } },
        { "covering the whole area is reachable and stays", { -100, -100, 940, 940 }, { small },
            { -100, -100, 940, 940 } },
        { "hanging off the left with 40 across: its left edge on the area's",
            { -1000, -200, 40, 840 }, { small }, { 0, 0, 1040, 1040 } },
    };
    ExpectPlaced(cases);
}

TEST(PlaceFrame, BreaksTiesBetweenTwoNearestMonitors)
{
    const TRect a { 0, 0, 1000, 1000 };
    const TRect b { 2000, 0, 3000, 1000 };
    const TRect adjacent { 1000, 0, 2000, 1000 };
    const TPlacementCase cases[] = {
        // 380 pixels from either, and the same move onto either.
        { "the same distance and move: the earlier area (the primary)", { 1380, 100, 1620, 340 },
            { a, b }, { 760, 100, 1000, 340 } },
        { "the same distance and move, the list the other way round", { 1380, 100, 1620, 340 },
            { b, a }, { 2000, 100, 2240, 340 } },
        // Below the bottom edge where two monitors meet, 30 down on each and
        // 100 and 140 across: both at distance 0, the move onto the right one
        // is shorter.
        { "both touched: the one it moves least onto", { 900, 970, 1140, 1210 }, { a, adjacent },
            { 1000, 760, 1240, 1000 } },
        { "both touched, the list the other way round", { 900, 970, 1140, 1210 }, { adjacent, a },
            { 1000, 760, 1240, 1000 } },
    };
    ExpectPlaced(cases);
}

TEST(PlaceFrame, EdgeCasesOfTheAreaList)
{
    const TPlacementCase cases[] = {
        { "no area leaves it at home", { 5000, 5000, 5240, 5240 }, {}, { 5000, 5000, 5240, 5240 } },
        { "an empty area does not count", { 5000, 100, 5240, 340 },
            { TRect { 6000, 0, 6000, 1000 }, Primary }, { 1040, 100, 1280, 340 } },
        { "extreme coordinates do not overflow",
            { 2147482000, -2147483000, 2147482240, -2147482760 }, { Primary },
            { 1040, 0, 1280, 240 } },
        { "extreme areas at the same distance and move: the earlier, without overflow",
            { -240, 0, 0, 240 },
            { TRect { -2147483647, 0, -2147483000, 240 },
                TRect { 2147482760, 0, 2147483647, 240 } },
            { -2147483240, 0, -2147483000, 240 } },
        // Squared distances near 2^64 each: beside the corner that is far
        // in both directions, the one far in one direction only is nearer.
        { "far in both directions is farther than far in one, without overflow",
            { 2147483000, 2147483000, 2147483240, 2147483240 },
            { TRect { -2147483647, -2147483647, -2147483407, -2147483407 },
                TRect { -2147483647, 2147483000, -2147483407, 2147483240 } },
            { -2147483647, 2147483000, -2147483407, 2147483240 } },
    };
    ExpectPlaced(cases);
}

TEST(SquareAt, StaysWithinTheCoordinates)
{
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(SquareAt(-20, 35, 480), (TRect { -20, 35, 460, 515 }));
    EXPECT_EQ(SquareAt(max, max, 320), (TRect { max - 320, max - 320, max, max }));
    EXPECT_EQ(SquareAt(min, min, 320), (TRect { min, min, min + 320, min + 320 }));
    EXPECT_EQ(SquareAt(max - 320, 0, 320), (TRect { max - 320, 0, max, 320 }));
}

TEST(FramePlacement, KeepsTheHomeWhileItsMonitorIsAwayAndReturnsThere)
{
    const TRect home { 2000, 500, 2480, 980 }; // on the right monitor
    const std::vector<TRect> both { Primary, RightMonitor };
    const std::vector<TRect> primaryOnly { Primary };
    TFramePlacement placement;

    // A logon without the right monitor.
    EXPECT_EQ(placement.StartAt(home, primaryOnly), (TRect { 800, 500, 1280, 980 }));
    EXPECT_EQ(placement.Home(), home);
    EXPECT_TRUE(placement.Away());
    // It is attached while the frame runs.
    EXPECT_EQ(placement.Update(both), home);
    EXPECT_FALSE(placement.Away());
    // Detached and attached again, twice: away and back each time.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(placement.Update(primaryOnly), (TRect { 800, 500, 1280, 980 })) << round;
        EXPECT_EQ(placement.Home(), home) << round;
        EXPECT_EQ(placement.Update(both), home) << round;
    }
    // A change that leaves the home reachable does not move it.
    EXPECT_EQ(
        placement.Update(std::vector<TRect> { Primary, TRect { 1280, 0, 2560, 1024 } }), home);
}

TEST(FramePlacement, AFrameMovedWhileAwayMakesItsNewPlaceItsHome)
{
    const TRect home { 2000, 500, 2480, 980 };
    const std::vector<TRect> both { Primary, RightMonitor };
    const std::vector<TRect> primaryOnly { Primary };
    TFramePlacement placement;
    placement.StartAt(home, both);
    placement.Update(primaryOnly);
    ASSERT_TRUE(placement.Away());

    // The user drags it to the primary's top-left while it is away.
    const TRect dragged { 50, 60, 530, 540 };
    EXPECT_EQ(placement.PutAt(dragged, primaryOnly), dragged);
    EXPECT_EQ(placement.Home(), dragged);
    EXPECT_FALSE(placement.Away());
    // The right monitor comes back: the frame stays where the user put it.
    EXPECT_EQ(placement.Update(both), dragged);
    EXPECT_EQ(placement.Home(), dragged);
}

TEST(FramePlacement, APlaceTheUserCannotReachIsMadeReachableAndBecomesHome)
{
    TFramePlacement placement;
    placement.StartAt({ 100, 100, 340, 340 }, std::vector<TRect> { Primary });
    // Dragged by its last corner pixel until 20 x 20 of it are left on the
    // screen; or shrunk about a centre that lay off the screen.
    const TRect reachable { 1040, 744, 1280, 984 };
    EXPECT_EQ(
        placement.PutAt({ 1260, 964, 1500, 1204 }, std::vector<TRect> { Primary }), reachable);
    EXPECT_EQ(placement.Home(), reachable);
    EXPECT_FALSE(placement.Away());
}

TEST(FramePlacement, APlacementWithoutAnyMonitorLeavesTheFrameAtHome)
{
    // Between a monitor's removal and the next one's arrival the list can
    // be empty for a moment; nothing moves then.
    TFramePlacement placement;
    const TRect home { 2000, 500, 2480, 980 };
    placement.StartAt(home, std::vector<TRect> { Primary, RightMonitor });
    EXPECT_EQ(placement.Update({}), home);
    EXPECT_EQ(placement.Home(), home);
}

} // namespace
} // namespace lumivane
