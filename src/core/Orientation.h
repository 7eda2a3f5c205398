#pragma once

#include "Image.h"
#include "NaturalZoom.h"
#include "RowSink.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace lumivane {

// How the stored pixels are turned to show the picture upright, numbered as a
// camera's Exif orientation tag numbers them.
enum class TOrientation : std::uint8_t {
    Upright = 1,
    MirrorLeftRight = 2,
    Turn180 = 3,
    MirrorTopBottom = 4,
    Transpose = 5,
    TurnClockwise = 6, // 90 degrees
    Transverse = 7,
    TurnCounterClockwise = 8, // 90 degrees
};

// True for the orientations that exchange the picture's width and height.
bool SwapsSides(TOrientation orientation);

// The upright picture's size for a stored width x height picture.
TSize UprightSize(TOrientation orientation, int width, int height);

// Decodes into the upright picture at full size: each stored row is copied
// straight to the pixels it becomes, so turning costs no second full-size
// bitmap. A stored row is an upright column where the sides swap; those rows
// are gathered a band at a time, so each upright row is written in runs of
// BandRows pixels rather than one scattered pixel at a time. The orientation is
// the decoder's (Orient) unless given here.
class TUprightBitmapSink final : public TRowSink {
public:
    explicit TUprightBitmapSink(TOrientation orientation = TOrientation::Upright)
        : FOrientation(orientation)
    {
    }
    void Orient(TOrientation orientation) override { FOrientation = orientation; }
    void Begin(int width, int height) override;
    void Row(int y, const std::uint8_t* bgr) override;
    TBitmap24 Take();

    static constexpr int BandRows = 32;

private:
    void Place(int y, const std::uint8_t* bgr);
    void FlushBand();

    TOrientation FOrientation;
    int FStoredWidth = 0;
    int FStoredHeight = 0;
    TBitmap24 FBitmap;
    std::vector<std::uint8_t> FBand; // stored rows FBandFirst onwards
    int FBandFirst = 0;
    int FBandRows = 0;
};

// ZoomGraphic of the upright picture, fed by a decoder, with TZoomStream's
// targetFor and outputFor: the decoder's stored rows stream into the
// resampler whatever their orientation (TZoomStream::Begin with the
// orientation), upside down, mirrored or on their side, without the upright
// picture ever being made. The target size is chosen from the upright size,
// and checked, before the first row.
class TUprightZoom final : public TRowSink {
public:
    TUprightZoom(
        TZoomStream::TTargetFor targetFor, TZoomStream::TOutputFor outputFor, int threads = 0)
        : FStream(std::move(targetFor), std::move(outputFor), threads)
    {
    }

    void Orient(TOrientation orientation) override { FOrientation = orientation; }
    void Begin(int width, int height) override { FStream.Begin(width, height, FOrientation); }
    void Row(int y, const std::uint8_t* bgr) override { FStream.Row(y, bgr); }
    bool Wants(int y) const override { return FStream.Wants(y); }

    // Every output row is written once this returns.
    void Finish() { FStream.Finish(); }

private:
    TOrientation FOrientation = TOrientation::Upright;
    TZoomStream FStream;
};

} // namespace lumivane
