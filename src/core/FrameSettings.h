#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace lumivane {

// The frame side a frame has before anything is applied to it, and the one it
// keeps when a command line hands it a side it could not show.
inline constexpr std::int32_t DefaultBase = 240;
// The smallest and the largest side on the size menu.
inline constexpr std::int32_t SmallestBase = 160;
inline constexpr std::int32_t LargestBase = 1040;

// The side a frame takes for a side handed to it by a slot or a command line.
// One that is not positive keeps DefaultBase; one below SmallestBase or above
// LargestBase becomes the nearer of the two, since a window of a few pixels
// cannot be found and one larger than the screen hides every other frame (and
// the session end would save it again); any other, on the menu or not, stays.
std::int32_t ClampBase(std::int32_t base);

// Everything a frame needs to come back as it was: its place, its side, the
// slideshow interval, the three switches and the picture. The switches are 0
// or 1 when written; a reader passes any other value on unchanged.
struct TFrameSettings {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Base = DefaultBase;
    std::int32_t Times = 0; // slideshow interval in milliseconds, 0 = off
    std::int32_t Random = 0;
    std::int32_t Lock = 0;
    std::int32_t Frame = 0; // 1 = bevel hidden
    std::string Picture; // full path, UTF-8, may be empty

    bool operator==(const TFrameSettings&) const = default;
};

// The parameter string one process hands to a frame it launches:
// "auto Left Top Base Times Random Lock Frame "Picture"". The switches go in
// the order Random, Lock, Frame here, unlike in a slot. Picture is quoted so
// that runs of spaces in a path survive the trip; the reader drops the quotes.
std::string FormatPositionalParameters(const TFrameSettings& settings);

// Reads the positional form from the arguments after the program path:
// arguments[0] is "auto" and is not looked at, 1..7 are the integers (0 when
// missing or malformed), 8 and after are joined with single spaces into
// Picture. A Base that is not positive keeps DefaultBase: a picture path or
// any other stray argument read positionally would otherwise make a 0 x 0
// window that nobody can reach to close.
TFrameSettings ReadPositionalSettings(std::span<const std::string> arguments);

} // namespace lumivane
