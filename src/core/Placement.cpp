#include "Placement.h"

#include <algorithm>

namespace lumivane {

namespace {

bool Overlaps(const TRect& a, const TRect& b)
{
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// The gap between two rectangles along one axis, 0 when they overlap on it.
std::int64_t Gap(std::int32_t lowA, std::int32_t highA, std::int32_t lowB, std::int32_t highB)
{
    if (highA <= lowB)
        return std::int64_t { lowB } - highA;
    if (highB <= lowA)
        return std::int64_t { lowA } - highB;
    return 0;
}

// Squared distance between the closest points of the two rectangles; the
// window system measures "nearest monitor" the same way.
std::int64_t DistanceSquared(const TRect& a, const TRect& b)
{
    std::int64_t dx = Gap(a.Left, a.Right, b.Left, b.Right);
    std::int64_t dy = Gap(a.Top, a.Bottom, b.Top, b.Bottom);
    return dx * dx + dy * dy;
}

// The start of a span of the given length moved into [low, high), as
// little as possible; a span longer than the range starts at low.
std::int32_t Clamp(std::int32_t start, std::int32_t length, std::int32_t low, std::int32_t high)
{
    std::int64_t last = std::int64_t { high } - length;
    if (last < low)
        return low;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(start, low, last));
}

} // namespace

TRect PlaceOnNearestArea(const TRect& frame, std::span<const TRect> areas)
{
    const TRect* nearest = nullptr;
    std::int64_t nearestDistance = 0;
    for (const TRect& area : areas) {
        if (area.Width() <= 0 || area.Height() <= 0)
            continue;
        if (Overlaps(frame, area))
            return frame;
        std::int64_t distance = DistanceSquared(frame, area);
        if (!nearest || distance < nearestDistance) {
            nearest = &area;
            nearestDistance = distance;
        }
    }
    if (!nearest)
        return frame;
    std::int32_t width = frame.Width();
    std::int32_t height = frame.Height();
    std::int32_t left = Clamp(frame.Left, width, nearest->Left, nearest->Right);
    std::int32_t top = Clamp(frame.Top, height, nearest->Top, nearest->Bottom);
    return TRect { left, top, left + width, top + height };
}

} // namespace lumivane
