#pragma once

#include <cstdint>
#include <span>

namespace lumivane {

// A screen rectangle, right and bottom exclusive, as the window system gives it.
struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;

    std::int32_t Width() const { return Right - Left; }
    std::int32_t Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

// Where a restored frame goes. A frame that overlaps any of the areas, even
// by one pixel, stays where it was saved: the user put it there. One that lies
// entirely outside all of them (saved on a monitor that is gone) is moved onto
// the nearest area, as little as it takes to lie inside it; a frame larger
// than that area keeps its top-left corner on the area's. Without any area
// the frame is left alone.
TRect PlaceOnNearestArea(const TRect& frame, std::span<const TRect> areas);

} // namespace lumivane
