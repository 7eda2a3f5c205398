#include "NaturalZoom.h"

#include "Error.h"
#include "Parallel.h"
#include "Processors.h"
#include "ZoomKernels.h"
#include "ZoomPlan.h"
#include "ZoomRows.h"

#include <algorithm>

// The resampler's parts: ZoomPlan (the tables that depend only on the
// sizes), ZoomKernels (the inner loops, portable and AVX2), ZoomRows (how
// source rows become output rows), ZoomStream (fed by decoders). This file
// holds the arithmetic every part shares and the whole-picture form.

namespace lumivane {

double Kernel(double t)
{
    if (t < 1)
        return (t * t - t - 1) * (t - 1);
    return (-(t - 1)) * (t - 2) * (t - 2);
}

// Ties are decided on the exact fraction rather than by the rounding mode, so
// the result does not hang on how the caller left the floating-point unit.
std::uint8_t ClampByte(long double value)
{
    if (!(value > 0))
        return 0;
    if (value >= 255)
        return 255;
    int whole = static_cast<int>(value);
    const long double fraction = value - whole;
    if (fraction > 0.5L || (fraction == 0.5L && (whole & 1) != 0))
        ++whole;
    return static_cast<std::uint8_t>(whole);
}

// A 0 side makes a step ratio a division by zero (0 / 0 for an empty
// picture); an empty picture with a proper target has no pixel to read.
void CheckZoomSizes(int sourceWidth, int sourceHeight, int width, int height)
{
    if (width == 0 || height == 0 || sourceWidth <= 0 || sourceHeight <= 0)
        throw EZeroDivide();
    CheckPictureSize(width, height);
    if (width > MaxZoomWidth) // refused in the words CheckPictureSize uses
        throw EError(PictureTooLargeText(width, height));
}

void ZoomGraphic(const TImageView& source, const TImageSpan& output, int threads)
{
    const TPlan plan = MakePlan(source.Width, source.Height, output.Width, output.Height);
    const TKernels kernels = ChooseKernels(plan);
    const int width = output.Width;
    const int height = output.Height;

    // Each band recomputes the products of the few rows it shares with its
    // neighbours, so a band below about 4 rows or 4096 pixels is not worth a
    // thread; and each keeps products of its own, which for very wide
    // targets bounds the number of bands too.
    const long long pixels = static_cast<long long>(width) * height;
    const long long workBytes = static_cast<long long>(plan.Groups) * GroupSize * 4 * 8;
    const int cores = threads > 0 ? threads : UsableCores();
    const int bands = static_cast<int>(std::min<long long>({ cores, std::max(1, height / 4),
        std::max(1LL, pixels / 4096), std::max(1LL, (256LL << 20) / workBytes) }));
    auto bytes = [&source](int y) { return source.Row(y); };
    const TGroups groups { 0, plan.Groups };
    RunInParallel(bands, [&](int k) {
        const int first = static_cast<int>(static_cast<long long>(height) * k / bands);
        const int last = static_cast<int>(static_cast<long long>(height) * (k + 1) / bands);
        TRowWork work(plan);
        for (int i = first; i < last; ++i)
            ZoomRow(plan, kernels, groups, work, i, bytes, output.Row(i));
    });
}

TBitmap24 ZoomGraphic(const TImageView& source, int width, int height, int threads)
{
    CheckZoomSizes(source.Width, source.Height, width, height);
    TBitmap24 output(width, height);
    ZoomGraphic(source, output.Span(), threads);
    return output;
}

} // namespace lumivane
