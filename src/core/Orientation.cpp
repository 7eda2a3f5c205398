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
    FBandRows = 0;
    if (SwapsSides(FOrientation))
        FBand.resize(std::size_t(width) * 3 * BandRows);
}

void TUprightBitmapSink::Row(int y, const std::uint8_t* bgr)
{
    if (y < 0 || y >= FStoredHeight)
        throw EError("画像の読み込み手順が正しくありません");
    if (!SwapsSides(FOrientation)) {
        Place(y, bgr);
        return;
    }
    // A band holds consecutive rows; any other row starts a new one.
    if (FBandRows == BandRows || (FBandRows > 0 && y != FBandFirst + FBandRows))
        FlushBand();
    if (FBandRows == 0)
        FBandFirst = y;
    const std::size_t rowBytes = std::size_t(FStoredWidth) * 3;
    std::memcpy(FBand.data() + std::size_t(FBandRows) * rowBytes, bgr, rowBytes);
    ++FBandRows;
}

TBitmap24 TUprightBitmapSink::Take()
{
    FlushBand();
    return std::move(FBitmap);
}

// Rows that stay rows: copied or mirrored into their upright row.
void TUprightBitmapSink::Place(int y, const std::uint8_t* bgr)
{
    const int w = FStoredWidth;
    const int h = FStoredHeight;
    std::uint8_t* out = nullptr;
    switch (FOrientation) {
    case TOrientation::Upright: // (x, y)
        std::memcpy(FBitmap.Row(y), bgr, std::size_t(w) * 3);
        return;
    case TOrientation::MirrorTopBottom: // (x, h - 1 - y)
        std::memcpy(FBitmap.Row(h - 1 - y), bgr, std::size_t(w) * 3);
        return;
    case TOrientation::MirrorLeftRight: // (w - 1 - x, y)
        out = FBitmap.Row(y);
        break;
    default: // Turn180: (w - 1 - x, h - 1 - y)
        out = FBitmap.Row(h - 1 - y);
        break;
    }
    out += std::ptrdiff_t(w) * 3;
    for (int x = 0; x < w; ++x, bgr += 3) {
        out -= 3;
        out[0] = bgr[0];
        out[1] = bgr[1];
        out[2] = bgr[2];
    }
}

// Rows that become columns: stored pixel (x, y) goes to upright row x
// (Transpose, TurnClockwise) or w - 1 - x (Transverse, TurnCounterClockwise),
// column y (Transpose, TurnCounterClockwise) or h - 1 - y (TurnClockwise,
// Transverse). The band's pixels of one x fill a run of one upright row.
void TUprightBitmapSink::FlushBand()
{
    if (FBandRows == 0)
        return;
    const int w = FStoredWidth;
    const int h = FStoredHeight;
    const bool rowsReversed = FOrientation == TOrientation::Transverse
        || FOrientation == TOrientation::TurnCounterClockwise;
    const bool columnsReversed
        = FOrientation == TOrientation::TurnClockwise || FOrientation == TOrientation::Transverse;
    const std::size_t rowBytes = std::size_t(w) * 3;
    // The run's first pixel holds band row 0; the others follow at step.
    const int firstColumn = columnsReversed ? h - 1 - FBandFirst : FBandFirst;
    const std::ptrdiff_t step = columnsReversed ? -3 : 3;
    for (int x = 0; x < w; ++x) {
        std::uint8_t* out
            = FBitmap.Row(rowsReversed ? w - 1 - x : x) + std::ptrdiff_t(firstColumn) * 3;
        const std::uint8_t* in = FBand.data() + std::size_t(x) * 3;
        for (int i = 0; i < FBandRows; ++i, in += rowBytes, out += step) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    FBandRows = 0;
}

} // namespace lumivane
