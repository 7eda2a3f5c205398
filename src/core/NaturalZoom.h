#pragma once

#include "Image.h"
#include "ZoomStream.h"

#include <cstdint>

namespace lumivane {

// Cubic convolution with a = -1, for a distance 0 <= t <= 2.
double Kernel(double t);

// One accumulated channel value to a byte: nearest, ties to even, clamped to 0..255.
std::uint8_t ClampByte(long double value);

// The picture resampled to exactly output.Width x output.Height into the
// caller's output, by cubic convolution over the 4 x 4 neighbourhood of each
// mapped point (top-left aligned grid, no pre-filter). Throws EZeroDivide for
// a 0 target side or an empty picture, EError for a target beyond
// CheckPictureSize or wider than 2^20 columns. threads = 0 uses every core
// the process may run on; the result never depends on it.
void ZoomGraphic(const TImageView& source, const TImageSpan& output, int threads = 0);

// Throws as ZoomGraphic does for these sizes, so a caller can refuse a
// target before allocating its output.
void CheckZoomSizes(int sourceWidth, int sourceHeight, int width, int height);

// The same into a new bitmap of width x height, refused (as above) before it
// is allocated.
TBitmap24 ZoomGraphic(const TImageView& source, int width, int height, int threads = 0);

// The resampler's code: the widest the processor has is taken (AVX-512 with
// its byte and 256-bit forms, AVX2, or the portable code); allowing a
// narrower one makes ZoomGraphic and TZoomStream take that, so tests and
// benchmarks can compare every form. The bytes are the same whichever runs.
enum class TZoomCode { Portable, Avx2, Avx512 };

// Allows code up to `widest`; returns the previous setting.
TZoomCode SetZoomCodeAllowed(TZoomCode widest);
// What the resampler takes now: the allowed code the processor has.
TZoomCode ZoomCodeInUse();

} // namespace lumivane
