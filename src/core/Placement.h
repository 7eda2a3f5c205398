#pragma once

#include <cstdint>
#include <span>
#include <vector>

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

// The square frame of the given side with its top-left corner at left, top.
// A corner so far right or down that the square would pass the end of the
// coordinates (only a hand-written command line or slot gives one) is moved
// back by as much.
TRect SquareAt(std::int32_t left, std::int32_t top, std::int32_t side);

// How much of a frame, across and down, has to lie on one work area for a
// person to see it, drag it back and right-click it: one overlapping pixel
// leaves a frame practically lost.
constexpr std::int32_t ReachableSide = 48;

// Whether at least ReachableSide x ReachableSide pixels of the frame (all of
// a frame smaller than that) lie on one of the work areas.
bool IsReachable(const TRect& frame, std::span<const TRect> areas);

// Where a frame whose home is `home` is shown. At home while home is
// reachable; otherwise on the nearest work area (the one at the least
// distance, then the one it moves least onto, then the earlier in the list),
// moved as little as it takes to lie wholly inside it. A frame larger than
// that area keeps its top-left corner on the area's. Without any work area
// the frame stays at home.
TRect PlaceFrame(const TRect& home, std::span<const TRect> areas);

// The work areas of the monitors attached to the desktop (the monitor without
// its task bars), the primary one first. The window system is one source; a
// test hands in a list of its own.
class TWorkAreaSource {
public:
    virtual ~TWorkAreaSource() = default;
    virtual std::vector<TRect> WorkAreas() const = 0;

protected:
    TWorkAreaSource() = default;
    TWorkAreaSource(const TWorkAreaSource&) = default;
    TWorkAreaSource& operator=(const TWorkAreaSource&) = default;
};

// A frame's home and where it is shown. The home is where the user put the
// frame, or where it was started or restored; while monitors come and go the
// frame is shown at PlaceFrame of its home, so it returns there once that is
// reachable again, and the home is what the session keeps.
class TFramePlacement {
public:
    // Started or restored at `home`, which stays home even while it cannot
    // be reached. Gives where the frame is shown.
    TRect StartAt(const TRect& home, std::span<const TRect> areas);
    // The user put the frame at `place` (by dragging it, or by a size change,
    // which keeps its centre): that is its home from now on, also when the
    // frame was away from the old one. A place that cannot be reached is
    // first moved onto the nearest work area, which is then the home.
    TRect PutAt(const TRect& place, std::span<const TRect> areas);
    // The monitors or their work areas changed: where the frame is shown now.
    TRect Update(std::span<const TRect> areas);

    const TRect& Home() const { return FHome; }
    const TRect& Shown() const { return FShown; }
    bool Away() const { return FShown != FHome; }

private:
    TRect FHome;
    TRect FShown;
};

} // namespace lumivane
