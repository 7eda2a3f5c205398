#pragma once

#include "Placement.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lumivane {

// The rules of the frame's menu families (the sizes, the intervals), apart
// from the menu that shows them.

// The index of the item whose tag is value: the one that carries the check
// mark. Nothing when no tag matches, and then no item is checked.
std::optional<int> ItemForValue(std::span<const std::int64_t> tags, std::int64_t value);

// The slideshow ticks while its interval is not 0 ("なし" is 0); any other
// value, one of no item included, is a period.
constexpr bool SlideshowRuns(std::int64_t interval)
{
    return interval != 0;
}

// Which entry of a dropped folder opens: the first picture in the folder
// list's order, passing over a name Windows takes for a device (com1.jpg),
// which could not be shown. Nothing when the folder has no picture.
std::optional<std::size_t> FirstPicture(std::span<const std::wstring> names);

// The frame resized to side about its centre: each half is truncated toward
// zero, also for a frame partly left of or above the screen.
TRect ResizedAboutCentre(const TRect& frame, std::int32_t side);

} // namespace lumivane
