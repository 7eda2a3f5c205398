#include "ZoomKernels.h"

#include "NaturalZoom.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// How the fast form stays byte-identical to the plain one (every output pixel
// on its own, 16 taps, acc = acc + sample * WX * WY): the product sample * WX
// of a source row and an output column does not depend on the output row, so
// where several output rows read a source row it is computed once for that
// row ("horizontal products"); each output pixel then adds product * WY over
// the row taps (outer) and the column taps (inner), which is the very same
// sequence of roundings. An output row that shares none of its source rows
// with its neighbours (a strong reduction) takes the products straight from
// the source bytes instead of storing them. Four output columns sit side by
// side, so one AVX2 lane (or one scalar operation) does exactly what the
// plain form does for its column.

namespace lumivane {

namespace {

// The portable code works on pairs of lanes; GCC's vector types become SSE2
// on x86-64 and plain scalar operations elsewhere, one rounding per lane
// either way.
typedef double TDouble2 __attribute__((vector_size(16)));

inline TDouble2 Load2(const double* p)
{
    TDouble2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store2(double* p, TDouble2 v)
{
    std::memcpy(p, &v, sizeof v);
}

// Samples of one column tap and channel for lanes 0, 1 and 2, 3.
inline void Samples2(
    const std::uint8_t* source, const std::int32_t* offset, int c, TDouble2& low, TDouble2& high)
{
    low = TDouble2 { static_cast<double>(source[offset[0] + c]),
        static_cast<double>(source[offset[1] + c]) };
    high = TDouble2 { static_cast<double>(source[offset[2] + c]),
        static_cast<double>(source[offset[3] + c]) };
}

inline void StorePortable(
    const TDouble2 (&sum)[Channels][2], std::uint8_t* out, std::ptrdiff_t count)
{
    for (std::ptrdiff_t lane = 0; lane < count; ++lane)
        for (int c = 0; c < Channels; ++c)
            out[3 * lane + c] = ClampDouble(sum[c][lane / 2][lane % 2]);
}

void ProductsPortable(
    const TPlan& plan, TGroups groups, const std::uint8_t* source, double* products)
{
    const std::size_t first = static_cast<std::size_t>(groups.First);
    const std::int32_t* offset = plan.ColumnOffset.data() + first * Taps * Lanes;
    const double* weight = plan.ColumnWeight.data() + first * Taps * Lanes;
    products += first * GroupSize;
    for (std::ptrdiff_t n = groups.Count() * Taps; n > 0; --n) {
        const TDouble2 wxLow = Load2(weight);
        const TDouble2 wxHigh = Load2(weight + 2);
        for (int c = 0; c < Channels; ++c) {
            TDouble2 low, high;
            Samples2(source, offset, c, low, high);
            Store2(products + c * Lanes, low * wxLow);
            Store2(products + c * Lanes + 2, high * wxHigh);
        }
        offset += Lanes;
        weight += Lanes;
        products += Channels * Lanes;
    }
}

void OutputRowPortable(const TPlan& plan, TGroups groups, const double* const* rows,
    const double* weights, std::uint8_t* out)
{
    for (int g = groups.First; g < groups.Last; ++g) {
        TDouble2 sum[Channels][2] = {};
        for (int t = 0; t < Taps; ++t) {
            const TDouble2 wy = { weights[t], weights[t] };
            const double* p = rows[t] + static_cast<std::size_t>(g) * GroupSize;
            for (int u = 0; u < Taps; ++u, p += Channels * Lanes)
                for (int c = 0; c < Channels; ++c) {
                    sum[c][0] = sum[c][0] + Load2(p + c * Lanes) * wy;
                    sum[c][1] = sum[c][1] + Load2(p + c * Lanes + 2) * wy;
                }
        }
        StorePortable(sum, out + 3 * Lanes * g, std::min(Lanes, ColumnsLeft(plan, groups, g)));
    }
}

void DirectTapPortable(const TPlan& plan, TGroups groups, const std::uint8_t* source, int t,
    const double* weights, double* sums, std::uint8_t* out)
{
    const TDouble2 wy = { weights[t], weights[t] };
    const std::size_t first = static_cast<std::size_t>(groups.First);
    const std::int32_t* offset = plan.ColumnOffset.data() + first * Taps * Lanes;
    const double* weight = plan.ColumnWeight.data() + first * Taps * Lanes;
    sums += first * Channels * Lanes;
    for (int g = groups.First; g < groups.Last; ++g, sums += Channels * Lanes) {
        TDouble2 sum[Channels][2] = {};
        if (t > 0)
            for (int c = 0; c < Channels; ++c) {
                sum[c][0] = Load2(sums + Lanes * c);
                sum[c][1] = Load2(sums + Lanes * c + 2);
            }
        for (int u = 0; u < Taps; ++u, offset += Lanes, weight += Lanes) {
            const TDouble2 wxLow = Load2(weight);
            const TDouble2 wxHigh = Load2(weight + 2);
            for (int c = 0; c < Channels; ++c) {
                TDouble2 low, high;
                Samples2(source, offset, c, low, high);
                sum[c][0] = sum[c][0] + (low * wxLow) * wy;
                sum[c][1] = sum[c][1] + (high * wxHigh) * wy;
            }
        }
        if (t == Taps - 1) {
            StorePortable(sum, out + 3 * Lanes * g, std::min(Lanes, ColumnsLeft(plan, groups, g)));
        } else {
            for (int c = 0; c < Channels; ++c) {
                Store2(sums + Lanes * c, sum[c][0]);
                Store2(sums + Lanes * c + 2, sum[c][1]);
            }
        }
    }
}

void ColumnPortable(const TPlan& lines, TGroups groups, const std::uint8_t* const* sources,
    const double* wx, std::uint8_t* out)
{
    for (int g = groups.First; g < groups.Last; ++g) {
        const std::size_t at = static_cast<std::size_t>(g) * Taps * Lanes;
        for (std::ptrdiff_t lane = 0; lane < std::min(Lanes, ColumnsLeft(lines, groups, g));
             ++lane) {
            double sum[Channels] = {};
            for (int t = 0; t < Taps; ++t) {
                const std::size_t tap = at + static_cast<std::size_t>(Lanes * t + lane);
                const double wy = lines.ColumnWeight[tap];
                for (int u = 0; u < Taps; ++u)
                    for (int c = 0; c < Channels; ++c)
                        sum[c] = sum[c]
                            + (static_cast<double>(sources[u][lines.ColumnOffset[tap] + c]) * wx[u])
                                * wy;
            }
            std::uint8_t* pixel = out + 3 * (Lanes * g + lane);
            for (int c = 0; c < Channels; ++c)
                pixel[c] = ClampDouble(sum[c]);
        }
    }
}

std::atomic<TZoomCode> GWidestAllowed { TZoomCode::Avx512 };

TZoomCode WidestOfCpu()
{
#if LUMIVANE_ZOOM_AVX2
    // The checks include the system's saving of the wider registers.
    static const TZoomCode widest = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
            && __builtin_cpu_supports("avx512vl"))
            return TZoomCode::Avx512;
        return __builtin_cpu_supports("avx2") ? TZoomCode::Avx2 : TZoomCode::Portable;
    }();
    return widest;
#else
    return TZoomCode::Portable;
#endif
}

} // namespace

TZoomCode SetZoomCodeAllowed(TZoomCode widest)
{
    return GWidestAllowed.exchange(widest);
}

TZoomCode ZoomCodeInUse()
{
    return std::min(GWidestAllowed.load(std::memory_order_relaxed), WidestOfCpu());
}

TKernels ChooseKernels(const TPlan& plan)
{
    TKernels kernels { ProductsPortable, OutputRowPortable, DirectTapPortable, ColumnPortable };
#if LUMIVANE_ZOOM_AVX2
    const TZoomCode code = ZoomCodeInUse();
    // The vector gathers load 16 bytes from a row; narrower rows take the
    // portable products, and the AVX2 output rows that read them.
    const bool wide = plan.SourceWidth >= MinVectorWidth;
    if (code == TZoomCode::Avx512 && wide)
        return { ProductsAvx512, OutputRowAvx512, DirectTapAvx512, ColumnAvx512 };
    if (code >= TZoomCode::Avx2) {
        kernels.OutputRow = OutputRowAvx2;
        if (wide) {
            kernels.Products = ProductsAvx2;
            kernels.DirectTap = DirectTapAvx2;
            kernels.Column = ColumnAvx2;
        }
    }
#else
    (void)plan;
#endif
    return kernels;
}

} // namespace lumivane
