#pragma once

#include "Image.h"
#include "NaturalZoom.h"

#include <filesystem>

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

struct TFittedPicture {
    TBitmap24 Picture; // the resampled picture, exactly the fitted size
    int SourceWidth = 0;
    int SourceHeight = 0;
};

// Loads a ".jpg" or ".bmp" file as a frame does and resamples it into a
// base x base square (decoding straight into the resampler). Throws EError
// with the user-visible message; the format must not be None.
TFittedPicture LoadFittedPicture(const std::filesystem::path& path, int base, int threads = 0);

// The same picture resampled to exactly width x height.
TFittedPicture LoadZoomedPicture(
    const std::filesystem::path& path, int width, int height, int threads = 0);

// The decoded picture at full size (the plain path: tests and benchmarks).
TBitmap24 LoadFullPicture(const std::filesystem::path& path);

} // namespace lumivane
