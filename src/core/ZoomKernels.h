#pragma once

// The resampler's inner loops, portable, AVX2 and AVX-512, over a run of
// groups of output columns. Internal to the resampler.

#include "ZoomPlan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace lumivane {

// Every kernel indexes the products, the partial sums and the output row by
// the group's own number, so a run of groups finds its entries where a whole
// row does; it writes only the output columns of its groups. The order of the
// entries within a run's products and sums is the kernel set's own (the
// AVX-512 set interleaves pairs of groups): they are written and read by the
// kernels of one set, over the same run.
struct TKernels {
    // products[group][tap][channel][lane] = sample * WX, for source row
    // `source`.
    void (*Products)(
        const TPlan& plan, TGroups groups, const std::uint8_t* source, double* products);
    // One output row from the products of its four sample rows (in row-tap
    // order) and their WY.
    void (*OutputRow)(const TPlan& plan, TGroups groups, const double* const* rows,
        const double* weights, std::uint8_t* out);
    // Row tap t of an output row straight from the bytes of its sample row:
    // the products are formed and used at once. The partial sums wait in
    // `sums` between the taps (so that a decoder's rows can be used as they
    // pass); after the last tap the output row is written.
    void (*DirectTap)(const TPlan& plan, TGroups groups, const std::uint8_t* source, int t,
        const double* weights, double* sums, std::uint8_t* out);
    // One output column of a picture whose upright columns arrive as lines,
    // for the output rows in `groups` of the line plan (LinePlan: its columns
    // are the output rows), from the lines of the column's four column taps
    // and their WX. Each pixel is summed as in a row: row taps outer, column
    // taps inner. The column is written as a row is: output row i's pixel
    // at out + 3 i.
    void (*Column)(const TPlan& lines, TGroups groups, const std::uint8_t* const* sources,
        const double* wx, std::uint8_t* out);
};

// The widest kernels the processor has and that are allowed (AVX-512, AVX2,
// portable).
TKernels ChooseKernels(const TPlan& plan);

// ClampByte for a double, without the detour through extended precision:
// the fraction of a double below 255 is exact in double as well.
inline std::uint8_t ClampDouble(double value)
{
    if (!(value > 0))
        return 0;
    if (value >= 255)
        return 255;
    int whole = static_cast<int>(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && (whole & 1) != 0))
        ++whole;
    return static_cast<std::uint8_t>(whole);
}

// The output columns left from group g to the end of the run.
inline std::ptrdiff_t ColumnsLeft(const TPlan& plan, TGroups groups, int g)
{
    return std::min<std::ptrdiff_t>(plan.Width, Lanes * groups.Last) - Lanes * g;
}

#if defined(__x86_64__) || defined(__i386__)
#define LUMIVANE_ZOOM_AVX2 1
void ProductsAvx2(const TPlan& plan, TGroups groups, const std::uint8_t* source, double* products);
void OutputRowAvx2(const TPlan& plan, TGroups groups, const double* const* rows,
    const double* weights, std::uint8_t* out);
void DirectTapAvx2(const TPlan& plan, TGroups groups, const std::uint8_t* source, int t,
    const double* weights, double* sums, std::uint8_t* out);
void ColumnAvx2(const TPlan& lines, TGroups groups, const std::uint8_t* const* sources,
    const double* wx, std::uint8_t* out);
void ProductsAvx512(
    const TPlan& plan, TGroups groups, const std::uint8_t* source, double* products);
void OutputRowAvx512(const TPlan& plan, TGroups groups, const double* const* rows,
    const double* weights, std::uint8_t* out);
void DirectTapAvx512(const TPlan& plan, TGroups groups, const std::uint8_t* source, int t,
    const double* weights, double* sums, std::uint8_t* out);
void ColumnAvx512(const TPlan& lines, TGroups groups, const std::uint8_t* const* sources,
    const double* wx, std::uint8_t* out);
#endif

} // namespace lumivane
