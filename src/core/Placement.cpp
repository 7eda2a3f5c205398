#include "Placement.h"

#include <algorithm>
#include <limits>

namespace lumivane {

namespace {

// Squares of 32-bit coordinate differences, and sums of two of them, are
// exact in 128 bits, so ties stay ties even at the ends of the range.
using TSquare = unsigned __int128;

TSquare Square(std::int64_t value)
{
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : value;
    return TSquare { magnitude } * magnitude;
}

bool IsEmpty(const TRect& rect)
{
    return rect.Width() <= 0 || rect.Height() <= 0;
}

// The length of the common part of [lowA, highA) and [lowB, highB).
std::int64_t Common(std::int32_t lowA, std::int32_t highA, std::int32_t lowB, std::int32_t highB)
{
    return std::max<std::int64_t>(
        0, std::int64_t { std::min(highA, highB) } - std::max(lowA, lowB));
}

bool ReachableOn(const TRect& frame, const TRect& area)
{
    std::int64_t needAcross = std::min<std::int64_t>(ReachableSide, frame.Width());
    std::int64_t needDown = std::min<std::int64_t>(ReachableSide, frame.Height());
    return Common(frame.Left, frame.Right, area.Left, area.Right)
        >= std::max<std::int64_t>(1, needAcross)
        && Common(frame.Top, frame.Bottom, area.Top, area.Bottom)
        >= std::max<std::int64_t>(1, needDown);
}

// The gap between two spans along one axis, 0 when they overlap on it.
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
TSquare DistanceSquared(const TRect& a, const TRect& b)
{
    return Square(Gap(a.Left, a.Right, b.Left, b.Right))
        + Square(Gap(a.Top, a.Bottom, b.Top, b.Bottom));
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

TRect MovedInto(const TRect& frame, const TRect& area)
{
    std::int32_t width = frame.Width();
    std::int32_t height = frame.Height();
    std::int32_t left = Clamp(frame.Left, width, area.Left, area.Right);
    std::int32_t top = Clamp(frame.Top, height, area.Top, area.Bottom);
    return TRect { left, top, left + width, top + height };
}

} // namespace

TRect SquareAt(std::int32_t left, std::int32_t top, std::int32_t side)
{
    constexpr std::int32_t end = std::numeric_limits<std::int32_t>::max();
    side = std::max(side, 0);
    left = std::min(left, end - side);
    top = std::min(top, end - side);
    return TRect { left, top, left + side, top + side };
}

bool IsReachable(const TRect& frame, std::span<const TRect> areas)
{
    return std::any_of(areas.begin(), areas.end(),
        [&frame](const TRect& area) { return !IsEmpty(area) && ReachableOn(frame, area); });
}

TRect PlaceFrame(const TRect& home, std::span<const TRect> areas)
{
    if (IsReachable(home, areas))
        return home;
    bool found = false;
    TSquare bestDistance = 0;
    TSquare bestMove = 0;
    TRect best = home;
    for (const TRect& area : areas) {
        if (IsEmpty(area))
            continue;
        TRect placed = MovedInto(home, area);
        TSquare distance = DistanceSquared(home, area);
        TSquare move = Square(std::int64_t { placed.Left } - home.Left)
            + Square(std::int64_t { placed.Top } - home.Top);
        if (!found || distance < bestDistance || (distance == bestDistance && move < bestMove)) {
            found = true;
            bestDistance = distance;
            bestMove = move;
            best = placed;
        }
    }
    return best;
}

TRect TFramePlacement::StartAt(const TRect& home, std::span<const TRect> areas)
{
    FHome = home;
    return Update(areas);
}

TRect TFramePlacement::PutAt(const TRect& place, std::span<const TRect> areas)
{
    FHome = PlaceFrame(place, areas);
    FShown = FHome;
    return FShown;
}

TRect TFramePlacement::Update(std::span<const TRect> areas)
{
    FShown = PlaceFrame(FHome, areas);
    return FShown;
}

} // namespace lumivane
