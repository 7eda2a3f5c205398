/*
 * Stateless decisions on plain values: finding an item by its tag, choosing a picture by name and
 * placing a resized frame.
 */
#include "FrameRules.h"

#include "ByteReader.h"
#include "Picture.h"

namespace lumivane {

std::optional<int> ItemForValue(std::span<const std::int64_t> tags, std::int64_t value)
{
    // When tags repeat, the lowest index wins.
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (tags[i] == value)
            return static_cast<int>(i);
    return std::nullopt;
}

std::optional<std::size_t> FirstPicture(std::span<const std::wstring> names)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (PictureFormatOf(names[i]) != TPictureFormat::None && !IsDeviceName(names[i]))
            return i;
    return std::nullopt;
}

TRect ResizedAboutCentre(const TRect& frame, std::int32_t side)
{
    // For Left 10, Width 101 and side 40, the first argument is 50 + 10 - 20 = 40.
    return SquareAt(
        frame.Width() / 2 + frame.Left - side / 2, frame.Height() / 2 + frame.Top - side / 2, side);
}

} // namespace lumivane
