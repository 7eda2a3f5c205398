#pragma once

// The resampler in its plainest form: every output pixel on its own, the 16
// weights recomputed for every tap, no tables, no threads. It is slow on
// purpose; the fast ZoomGraphic must give the very same bytes, so the tests
// compare against it and the benchmark measures against it.

#include "Image.h"
#include "NaturalZoom.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace lumivane::oracle {

inline double PlainKernel(double t)
{
    if (t < 1)
        return (t * t - t - 1) * (t - 1);
    return (-(t - 1)) * (t - 2) * (t - 2);
}

// Nearest, ties to even (the default rounding mode), then clamped.
inline std::uint8_t PlainClampByte(long double value)
{
    const long double rounded = std::nearbyint(value);
    if (rounded > 255)
        return 255;
    if (rounded < 0)
        return 0;
    return static_cast<std::uint8_t>(rounded);
}

// Into the caller's output, like ZoomGraphic; only for a nonzero target and a
// non-empty source.
inline void PlainZoom(const TImageView& source, const TImageSpan& output)
{
    const int sw = source.Width;
    const int sh = source.Height;
    const int width = output.Width;
    const int height = output.Height;
    const double rx = static_cast<double>(sw) / width;
    const double ry = static_cast<double>(sh) / height;

    std::vector<const std::uint8_t*> sourceRows(sh);
    std::vector<std::uint8_t*> outputRows(height);
    for (int y = 0; y < sh; ++y)
        sourceRows[y] = source.Row(y);
    for (int y = 0; y < height; ++y)
        outputRows[y] = output.Row(y);

    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            const double cx = j * rx;
            const double cy = i * ry;
            const int x0 = static_cast<int>(cx);
            const int y0 = static_cast<int>(cy);
            double blue = 0.0;
            double green = 0.0;
            double red = 0.0;
            for (int k = y0 - 1; k <= y0 + 2; ++k) {
                for (int l = x0 - 1; l <= x0 + 2; ++l) {
                    const double wx = PlainKernel(std::fabs(cx - l));
                    const double wy = PlainKernel(std::fabs(cy - k));
                    const int sx = (0 <= l && l <= sw - 1) ? l : x0;
                    const int sy = (0 <= k && k <= sh - 1) ? k : y0;
                    const std::uint8_t* pixel = sourceRows[sy] + 3 * sx;
                    blue = blue + pixel[0] * wx * wy;
                    green = green + pixel[1] * wx * wy;
                    red = red + pixel[2] * wx * wy;
                }
            }
            std::uint8_t* out = outputRows[i] + 3 * j;
            out[2] = PlainClampByte(red);
            out[1] = PlainClampByte(green);
            out[0] = PlainClampByte(blue);
        }
    }
}

inline TBitmap24 PlainZoom(const TImageView& source, int width, int height)
{
    TBitmap24 output(width, height);
    PlainZoom(source, output.Span());
    return output;
}

} // namespace lumivane::oracle

namespace lumivane {

// The resampler's code allowed up to a form for a scope, so a test compares
// every form with the plain one.
class TZoomCodeAllowed {
public:
    explicit TZoomCodeAllowed(TZoomCode widest)
        : FWas(SetZoomCodeAllowed(widest))
    {
    }
    ~TZoomCodeAllowed() { SetZoomCodeAllowed(FWas); }
    TZoomCodeAllowed(const TZoomCodeAllowed&) = delete;
    TZoomCodeAllowed& operator=(const TZoomCodeAllowed&) = delete;

private:
    TZoomCode FWas;
};

// Every form, widest first; where the processor lacks one, its turn takes
// the widest it has.
inline constexpr TZoomCode EveryZoomCode[]
    = { TZoomCode::Avx512, TZoomCode::Avx2, TZoomCode::Portable };

inline const char* ZoomCodeName(TZoomCode code)
{
    switch (code) {
    case TZoomCode::Avx512:
        return "AVX-512 where the processor has it";
    case TZoomCode::Avx2:
        return "AVX2 where the processor has it";
    case TZoomCode::Portable:
        break;
    }
    return "portable code";
}

} // namespace lumivane
