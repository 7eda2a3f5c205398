#include "MouseWheel.h"

namespace lumivane {

int TWheelAccumulator::Add(int delta)
{
    // In 64 bits, so no delta can overflow the sum; / and % truncate toward
    // zero, so the remainder keeps the sign of the sum.
    long long total = static_cast<long long>(FRemainder) + delta;
    FRemainder = static_cast<int>(total % WheelNotch);
    return static_cast<int>(total / WheelNotch);
}

} // namespace lumivane
