#pragma once

#include "Image.h"
#include "JpegBands.h"
#include "NaturalZoom.h"

#include <filesystem>
#include <functional>

namespace lumivane {

enum class TPictureFormat { None, Jpeg, Bmp };

// ".jpg" and ".bmp" in any letter case (the extension runs from the last dot
// of the file name); everything else, ".jpeg" included, is not shown.
TPictureFormat PictureFormatOf(const std::filesystem::path& path);
// What a loader says of a path of neither kind, with the path for %s.
inline constexpr std::string_view NotAPictureMessage = "%s は JPEG でも BMP でもありません";

// The fitted size of a width x height picture in a base x base square: the
// longer side becomes base, the other base / longer * shorter rounded to the
// nearest integer in extended precision, ties to even, and 1 where that rounds to 0 though the
// side has pixels. Throws EZeroDivide for an empty picture.
TSize FitToSquare(int base, int width, int height);

// (outer - inner) / 2, truncating toward zero also for negative values.
int CentreOffset(int outer, int inner);

// Where a loader writes its picture: given the size it has chosen (already
// checked), the caller returns a view of exactly that size, such as the bits
// of a bitmap it makes there to show. It is called at most once per load, and
// on a failure the view may hold part of the picture.
using TPictureOutput = std::function<TImageSpan(TSize size)>;

struct TLoadedSize {
    TSize Size; // of the zoomed picture
    int SourceWidth = 0; // the upright picture's size
    int SourceHeight = 0;
};

// Loads a ".jpg" or ".bmp" file as a frame does and zooms it (ZoomGraphic) to
// the size target picks from the picture's size, written into the view output
// gives. A
// JPEG is turned upright by its Exif orientation first, and target is given
// the upright size. target is asked as soon as the size is known (a JPEG's
// header read, a BMP's headers read and its pixel data found complete),
// before anything that fails at the draw (the JPEG's scan, the fit, the
// resampler), so a caller learns the size of a picture that loaded but could
// not be drawn.
// mode says who waits for the picture (BandDecoders). Throws EError with the
// user-visible message; the format must not be None.
TLoadedSize LoadZoomedPicture(const std::filesystem::path& path,
    const TZoomStream::TTargetFor& target, const TPictureOutput& output, int threads = 0,
    TDecodeMode mode = TDecodeMode::Fastest);

struct TZoomedPicture {
    TBitmap24 Picture; // the zoomed picture, exactly the size asked for
    int SourceWidth = 0; // the upright picture's size
    int SourceHeight = 0;
};

// The picture zoomed to its fitted size in a base x base square (FitToSquare),
// and zoomed to exactly width x height, each into a new bitmap. "Zoom" is the
// one word for the operation; "fit" only names the size rule.
TZoomedPicture LoadZoomedToSquare(const std::filesystem::path& path, int base, int threads = 0,
    TDecodeMode mode = TDecodeMode::Fastest);
TZoomedPicture LoadZoomedPicture(
    const std::filesystem::path& path, int width, int height, int threads = 0);

// The decoded picture at full size, turned upright (the plain path: tests and
// benchmarks).
TBitmap24 LoadFullPicture(const std::filesystem::path& path);

} // namespace lumivane
