/*
 * Feeds runs of wheel deltas to an accumulator and checks the whole notches each call returns,
 * along with the part it keeps for the next call.
 */
#include "MouseWheel.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace lumivane {
namespace {

struct TWheelCase {
    const char* Name;
    // Fed in order to one accumulator; Notches needs one entry per delta, or the vectors compare
    // unequal.
    std::vector<int> Deltas;
    std::vector<int> Notches; // what each Add returns
};

TEST(WheelAccumulator, GathersPartsIntoWholeNotches)
{
    // In the reversal case 100 - 120 leaves -20, no notch yet; -100 more makes -120, so -1.
    // INT_MAX gives 17895697 notches and leaves 7, which the second INT_MAX must join without
    // overflowing int.
    const TWheelCase cases[] = {
        { "a notch toward the user", { -120 }, { -1 } },
        { "a notch away from the user", { 120 }, { 1 } },
        { "three thirds make one", { 40, 40, 40 }, { 0, 0, 1 } },
        { "thirds toward the user", { -40, -40, -40 }, { 0, 0, -1 } },
        { "a double notch is two", { 240 }, { 2 } },
        { "a double notch toward the user", { -240 }, { -2 } },
        { "one and a half, then the rest", { 180, 60 }, { 1, 1 } },
        { "a part back takes back what was gathered", { 80, -40, 80 }, { 0, 0, 1 } },
        { "a reversal needs a whole notch the other way", { 100, -120, -100 }, { 0, 0, -1 } },
        { "notches alternate", { 120, -120, 120 }, { 1, -1, 1 } },
        { "a part left over carries into the next notch", { 119, 1, 119 }, { 0, 1, 0 } },
        { "nothing is nothing", { 0, 0 }, { 0, 0 } },
        { "the largest deltas do not overflow", { INT_MAX, INT_MAX }, { 17895697, 17895697 } },
        { "nor the smallest", { INT_MIN, INT_MIN }, { -17895697, -17895697 } },
    };
    for (const TWheelCase& test : cases) {
        // Fresh for each case, since a leftover part would shift the next case's notches.
        TWheelAccumulator wheel;
        std::vector<int> notches;
        for (int delta : test.Deltas) {
            notches.push_back(wheel.Add(delta));
            EXPECT_LT(wheel.Remainder() < 0 ? -wheel.Remainder() : wheel.Remainder(), WheelNotch)
                << test.Name;
        }
        EXPECT_EQ(notches, test.Notches) << test.Name;
    }
}

} // namespace
} // namespace lumivane
