#pragma once

#include <cstdint>

namespace lumivane {

enum class TOrientation : std::uint8_t; // Orientation.h

// Where a decoder delivers its picture: the size once, then the rows from the
// top down as 24-bit BGR. Decoding straight into a consumer lets the
// resampler keep only the few source rows its next output rows need.
class TRowSink {
public:
    virtual ~TRowSink() = default;

    // Called once before Begin by a decoder whose file says how its stored
    // pixels are turned to be upright (a JPEG's Exif orientation); Begin's size
    // and the rows are still the stored ones. Sinks that show the stored pixels
    // as they are ignore it.
    virtual void Orient(TOrientation orientation) { (void)orientation; }

    // Called once, before any row; may throw to refuse the picture.
    virtual void Begin(int width, int height) = 0;

    // Row y (0 = top) as width * 3 bytes; the bytes are valid only during the call.
    virtual void Row(int y, const std::uint8_t* bgr) = 0;

    // False when row y will never be read, so a decoder may skip converting it.
    virtual bool Wants(int y) const
    {
        (void)y;
        return true;
    }

    // True when no row from y on will be read, so a decoder may stop there
    // instead of going on to its last row (one whose rows another decoder
    // has taken over from y on).
    virtual bool Ended(int y) const
    {
        (void)y;
        return false;
    }
};

} // namespace lumivane
