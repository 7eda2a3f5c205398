#include "Orientation.h"

#include "Error.h"

#include <cstring>
#include <utility>

namespace lumivane {

bool SwapsSides(TOrientation orientation)
{
    return orientation >= TOrientation::Transpose;
}

TSize UprightSize(TOrientation orientation, int width, int height)
{
    if (SwapsSides(orientation))
        return { height, width };
    return { width, height };
}

void TUprightBitmapSink::Begin(int width, int height)
{
    FStoredWidth = width;
    FStoredHeight = height;
    const TSize upright = UprightSize(FOrientation, width, height);
    FBitmap = TBitmap24(upright.Width, upright.Height);
}

void TUprightBitmapSink::Row(int y, const std::uint8_t* bgr)
{
    if (y < 0 || y >= FStoredHeight)
        throw EError("画像の読み込み手順が正しくありません");
    const int w = FStoredWidth;
    const int h = FStoredHeight;
    // Stored pixel (x, y) goes to first + x * step.
    std::uint8_t* first = nullptr;
    std::ptrdiff_t step = 3;
    switch (FOrientation) {
    case TOrientation::Upright:
        std::memcpy(FBitmap.Row(y), bgr, std::size_t(w) * 3);
        return;
    case TOrientation::MirrorLeftRight: // (w - 1 - x, y)
        first = FBitmap.Row(y) + std::ptrdiff_t(w - 1) * 3;
        step = -3;
        break;
    case TOrientation::Turn180: // (w - 1 - x, h - 1 - y)
        first = FBitmap.Row(h - 1 - y) + std::ptrdiff_t(w - 1) * 3;
        step = -3;
        break;
    case TOrientation::MirrorTopBottom: // (x, h - 1 - y)
        std::memcpy(FBitmap.Row(h - 1 - y), bgr, std::size_t(w) * 3);
        return;
    case TOrientation::Transpose: // (y, x)
        first = FBitmap.Row(0) + std::ptrdiff_t(y) * 3;
        step = FBitmap.Stride();
        break;
    case TOrientation::TurnClockwise: // (h - 1 - y, x)
        first = FBitmap.Row(0) + std::ptrdiff_t(h - 1 - y) * 3;
        step = FBitmap.Stride();
        break;
    case TOrientation::Transverse: // (h - 1 - y, w - 1 - x)
        first = FBitmap.Row(w - 1) + std::ptrdiff_t(h - 1 - y) * 3;
        step = -FBitmap.Stride();
        break;
    case TOrientation::TurnCounterClockwise: // (y, w - 1 - x)
        first = FBitmap.Row(w - 1) + std::ptrdiff_t(y) * 3;
        step = -FBitmap.Stride();
        break;
    }
    for (int x = 0; x < w; ++x, bgr += 3, first += step) {
        first[0] = bgr[0];
        first[1] = bgr[1];
        first[2] = bgr[2];
    }
}

TUprightZoom::TUprightZoom(
    TZoomStream::TTargetFor targetFor, TZoomStream::TOutputFor outputFor, int threads)
    : FTargetFor(std::move(targetFor))
    , FOutputFor(std::move(outputFor))
    , FThreads(threads)
    , FStream(FTargetFor, FOutputFor, threads)
{
}

bool TUprightZoom::Streams() const
{
    return FOrientation == TOrientation::Upright || FOrientation == TOrientation::MirrorLeftRight;
}

void TUprightZoom::Begin(int width, int height)
{
    if (Streams()) {
        if (FOrientation == TOrientation::MirrorLeftRight)
            FMirrored.resize(std::size_t(width) * 3);
        FStream.Begin(width, height);
        return;
    }
    const TSize upright = UprightSize(FOrientation, width, height);
    const TSize target = FTargetFor(upright.Width, upright.Height);
    // Refused before the full-size picture is made, as the stream refuses it.
    CheckZoomSizes(upright.Width, upright.Height, target.Width, target.Height);
    FWhole.Orient(FOrientation);
    FWhole.Begin(width, height);
    FOutput = FOutputFor(target);
}

void TUprightZoom::Row(int y, const std::uint8_t* bgr)
{
    if (!Streams()) {
        FWhole.Row(y, bgr);
        return;
    }
    if (FOrientation == TOrientation::MirrorLeftRight && FStream.Wants(y)) {
        const std::size_t width = FMirrored.size() / 3;
        std::uint8_t* out = FMirrored.data() + FMirrored.size();
        for (std::size_t x = 0; x < width; ++x, bgr += 3) {
            out -= 3;
            out[0] = bgr[0];
            out[1] = bgr[1];
            out[2] = bgr[2];
        }
        bgr = FMirrored.data();
    }
    FStream.Row(y, bgr);
}

bool TUprightZoom::Wants(int y) const
{
    return !Streams() || FStream.Wants(y);
}

void TUprightZoom::Finish()
{
    if (Streams()) {
        FStream.Finish();
        return;
    }
    const TBitmap24 upright = FWhole.Take();
    ZoomGraphic(upright.View(), FOutput, FThreads);
}

} // namespace lumivane
