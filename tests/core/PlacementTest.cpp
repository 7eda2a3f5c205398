#include "Placement.h"

#include <gtest/gtest.h>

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

struct TPlacementCase {
    const char* Name;
    TRect Frame;
    std::vector<TRect> Areas;
    TRect Expected;
};

TEST(PlaceOnNearestArea, MovesOnlyFramesThatAreEntirelyOutside)
{
    const TPlacementCase cases[] = {
        { "inside stays", { 100, 100, 340, 340 }, { Primary }, { 100, 100, 340, 340 } },
        { "one pixel overlapping stays", { -239, -239, 1, 1 }, { Primary }, { -239, -239, 1, 1 } },
        { "touching the edge is outside", { -240, 10, 0, 250 }, { Primary }, { 0, 10, 240, 250 } },
        { "far right comes back to the right edge", { 5000, 100, 5240, 340 }, { Primary },
            { 1040, 100, 1280, 340 } },
        { "above and left goes to the corner", { -900, -700, -660, -460 }, { Primary },
            { 0, 0, 240, 240 } },
        { "below the task bar", { 200, 990, 440, 1230 }, { Primary }, { 200, 744, 440, 984 } },
        { "on the second monitor stays", { 2000, 500, 2480, 980 }, { Primary, RightMonitor },
            { 2000, 500, 2480, 980 } },
        { "the nearer of two monitors", { 3300, 200, 3540, 440 }, { Primary, RightMonitor },
            { 2960, 200, 3200, 440 } },
        { "a gone left monitor lands on the primary", { -1500, 300, -1260, 540 },
            { Primary, RightMonitor }, { 0, 300, 240, 540 } },
        { "taller than the area keeps its top on it", { 3000, 3000, 4040, 4040 }, { Primary },
            { 240, 0, 1280, 1040 } },
        { "no area leaves it alone", { 5000, 5000, 5240, 5240 }, {}, { 5000, 5000, 5240, 5240 } },
        { "an empty area does not count", { 5000, 100, 5240, 340 },
            { TRect { 6000, 0, 6000, 1000 }, Primary }, { 1040, 100, 1280, 340 } },
        { "extreme coordinates do not overflow",
            { 2147482000, -2147483000, 2147482240, -2147482760 }, { Primary },
            { 1040, 0, 1280, 240 } },
    };
    for (const TPlacementCase& test : cases)
        EXPECT_EQ(PlaceOnNearestArea(test.Frame, test.Areas), test.Expected) << test.Name;
}

} // namespace
} // namespace lumivane
