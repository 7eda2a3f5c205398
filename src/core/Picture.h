#pragma once

#include "Image.h"
#include "NaturalZoom.h"

#include <filesystem>
#include <functional>

namespace lumivane {

enum class TPictureFormat { None, Jpeg, Bmp };

// ".jpg" and ".bmp" in any letter case (the extension runs from the last dot
// of the file name); everything else, ".jpeg" included, is not shown.
TPictureFormat PictureFormatOf(const std::filesystem::path& path);

// The fitted size of a width x height picture in a base x base square: the
// longer side becomes base, the other Round(base / longer * shorter) in
// extended precision, ties to even. Throws EZeroDivide for an empty picture.
TSize FitToSquare(int base, int width, int height);

// (outer - inner) div 2, truncating toward zero also for negative values.
int CentreOffset(int outer, int inner);

// Where a loader writes its picture: given the size it has chosen (already
// checked), the caller returns a view of exactly that size, such as the bits
// of a bitmap it makes there to show. It is called at most once per load, and
// on a failure the view may hold part of the picture.
using TPictureOutput = std::function<TImageSpan(TSize size)>;

struct TLoadedSize {
    TSize Size; // of the resampled picture
    int SourceWidth = 0; // the upright picture's size
    int SourceHeight = 0;
};

// Loads a ".jpg" or ".bmp" file as a frame does and resamples it into a
// base x base square, written into the view output gives (decoding straight
// into the resampler). A JPEG is turned upright by its Exif orientation before
// it is fitted and resampled. Throws EError with the user-visible message; the
// format must not be None.
TLoadedSize LoadFittedPicture(
    const std::filesystem::path& path, int base, const TPictureOutput& output, int threads = 0);

// The same picture resampled to exactly width x height.
TLoadedSize LoadZoomedPicture(const std::filesystem::path& path, int width, int height,
    const TPictureOutput& output, int threads = 0);

struct TFittedPicture {
    TBitmap24 Picture; // the resampled picture, exactly the fitted size
    int SourceWidth = 0; // the upright picture's size
    int SourceHeight = 0;
};

// The two loaders above into a new bitmap.
TFittedPicture LoadFittedPicture(const std::filesystem::path& path, int base, int threads = 0);
TFittedPicture LoadZoomedPicture(
    const std::filesystem::path& path, int width, int height, int threads = 0);

// The decoded picture at full size, turned upright (the plain path: tests and
// benchmarks).
TBitmap24 LoadFullPicture(const std::filesystem::path& path);

} // namespace lumivane
