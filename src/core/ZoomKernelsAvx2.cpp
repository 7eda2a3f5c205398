/*
 * Turns source bytes and weights into output pixels, four output columns at a time, with AVX2. A
 * stored row goes through two steps, horizontal products first and then their weighted sum over
 * four rows; the direct form does both at once, one row tap per call, with partial sums kept in
 * the caller's buffer between calls; the column form takes its samples from four lines instead.
 * The byte-reading kernels share one gather and one widening step, and finished sums pass through
 * one rounding and storing step. Groups are handled in ascending order, which the store relies on.
 */
#include "ZoomKernels.h"

#include <cstring>

#if LUMIVANE_ZOOM_AVX2
#include <immintrin.h>

// The same sums as the portable kernels, four lanes in one AVX2 register:
// separate multiply and add instructions (no fused multiply-add), so each
// lane rounds exactly where the plain form rounds.

#define LUMIVANE_AVX2 __attribute__((target("avx2")))
// GCC inlines an always_inline function only into a caller whose target covers its own, so a
// function that uses these helpers has to carry one of the two macros as well.
#define LUMIVANE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace lumivane {

namespace {

// The 12 sample bytes of one group's four lanes in [tap][channel][lane]
// order, as three vectors of four entries: one load and shuffle per lane,
// then a byte transpose.
LUMIVANE_AVX2_INLINE void GatherAvx2(const std::uint8_t* source, const std::int32_t* start,
    const std::uint8_t* shuffle, bool inOrder, __m128i (&gathered)[3])
{
    __m128i lane[Lanes];
#pragma GCC unroll 4
    // All four lanes are loaded even when the last group has fewer output columns, so the plan's
    // tables need usable entries for the surplus lanes too.
    for (int k = 0; k < Lanes; ++k) {
        // Reads 16 bytes although 12 are used, so start[k] must leave 16 readable bytes;
        // ChooseKernels picks the gathering kernels only from MinVectorWidth source columns on.
        lane[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + start[k]));
        if (!inOrder)
            lane[k] = _mm_shuffle_epi8(lane[k],
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle + LaneBytes * k)));
    }
    const __m128i low01 = _mm_unpacklo_epi8(lane[0], lane[1]);
    const __m128i low23 = _mm_unpacklo_epi8(lane[2], lane[3]);
    const __m128i high01 = _mm_unpackhi_epi8(lane[0], lane[1]);
    const __m128i high23 = _mm_unpackhi_epi8(lane[2], lane[3]);
    // Pairing 16-bit units puts the four lanes' bytes of one entry side by side: entry 5 (tap 1,
    // channel 2) ends up in bytes 4 to 7 of gathered[1]. The upper half of the high pair would
    // hold bytes 12 to 15 of the lanes, which belong to no tap.
    gathered[0] = _mm_unpacklo_epi16(low01, low23);
    gathered[1] = _mm_unpackhi_epi16(low01, low23);
    gathered[2] = _mm_unpacklo_epi16(high01, high23);
}

// Entry k (column tap k / 3, channel k % 3) of the four lanes as doubles.
LUMIVANE_AVX2_INLINE __m256d SamplesAvx2(const __m128i (&gathered)[3], int k)
{
    // For k = 7 (tap 2, channel 1) this is 12, so bytes 12 to 15 of gathered[1] are taken. The -1
    // entries put zeros in the upper three bytes of each integer, so a sample stays within 0 to
    // 255 and converts exactly.
    const char at = static_cast<char>(4 * (k % 4));
    const __m128i widen = _mm_setr_epi8(at, -1, -1, -1, static_cast<char>(at + 1), -1, -1, -1,
        static_cast<char>(at + 2), -1, -1, -1, static_cast<char>(at + 3), -1, -1, -1);
    return _mm256_cvtepi32_pd(_mm_shuffle_epi8(gathered[k / 4], widen));
}

// Must agree with ClampDouble: ties go to the even number (2.5 gives 2, 3.5 gives 4), negative
// sums give 0 and 255.7 gives 255. The zero has to stay the second operand of the maximum, because
// that operand is returned for a NaN, which ClampDouble also turns into 0. The values are whole
// before the final conversion, so the current rounding mode cannot change them.
LUMIVANE_AVX2_INLINE __m128i ClampAvx2(__m256d sum)
{
    const __m256d rounded = _mm256_round_pd(sum, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d clamped
        = _mm256_min_pd(_mm256_max_pd(rounded, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    return _mm256_cvtpd_epi32(clamped);
}

// Blue 0..3, green 0..3, red 0..3 to blue, green, red per pixel.
// `remaining` columns are left in the run from this group on; where 16
// bytes fit, the 4 beyond this group are overwritten by the next one.
LUMIVANE_AVX2_INLINE void StoreAvx2(
    const __m256d (&sum)[Channels], std::uint8_t* out, std::ptrdiff_t remaining)
{
    const __m128i interleave = _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    const __m128i blueGreen = _mm_packs_epi32(ClampAvx2(sum[0]), ClampAvx2(sum[1]));
    const __m128i redRed = _mm_packs_epi32(ClampAvx2(sum[2]), _mm_setzero_si128());
    const __m128i pixels = _mm_shuffle_epi8(_mm_packus_epi16(blueGreen, redRed), interleave);
    // Six columns are 18 bytes and hold the full store; five are 15, one too few. The four surplus
    // bytes are zeros, so a group must be stored before the one to its right, never after it.
    if (remaining >= 6) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
        return;
    }
    // Near the end of the run only the run's own bytes are copied: 12 with five columns left, 6
    // with two. Columns beyond the run stay untouched.
    std::uint8_t bytes[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), pixels);
    std::memcpy(
        out, bytes, static_cast<std::size_t>(3 * std::min<std::ptrdiff_t>(Lanes, remaining)));
}

// N groups side by side, so that 3 N chains of additions are in flight.
template <int N>
LUMIVANE_AVX2_INLINE void OutputGroupsAvx2(const TPlan& plan, TGroups groups,
    const double* const* rows, const double* weights, int g, std::uint8_t* out)
{
    __m256d sum[N][Channels] = {};
    const std::size_t at = static_cast<std::size_t>(g) * GroupSize;
#pragma GCC unroll 4
    // Row taps outside and column taps inside is the order of the portable kernel; swapping the
    // loops would add the same terms in another order and could change the last bits of a sum.
    for (int t = 0; t < Taps; ++t) {
        const __m256d wy = _mm256_broadcast_sd(weights + t);
        const double* p = rows[t] + at;
#pragma GCC unroll 4
        for (int u = 0; u < Taps; ++u)
#pragma GCC unroll 3
            for (int n = 0; n < N; ++n)
#pragma GCC unroll 3
                for (int c = 0; c < Channels; ++c)
                    sum[n][c] = _mm256_add_pd(sum[n][c],
                        _mm256_mul_pd(
                            _mm256_loadu_pd(p + n * GroupSize + Channels * Lanes * u + Lanes * c),
                            wy));
    }
#pragma GCC unroll 3
    // Left to right, so that each group's surplus zeros are covered by the next store.
    for (int n = 0; n < N; ++n)
        StoreAvx2(sum[n], out + 3 * Lanes * (g + n), ColumnsLeft(plan, groups, g + n));
}

// First starts from zero and leaves the old contents of sums unread; Last writes pixels and leaves
// sums as they were. Being compile-time constants, they cost no test per group. Sample times
// column weight is formed before the row weight is applied, which gives the same roundings as the
// stored products.
template <bool First, bool Last>
LUMIVANE_AVX2_INLINE void DirectTapGroupsAvx2(const TPlan& plan, TGroups groups,
    const std::uint8_t* source, __m256d wy, double* sums, std::uint8_t* out)
{
    const std::size_t first = static_cast<std::size_t>(groups.First);
    const std::int32_t* start = plan.LaneStart.data() + first * Lanes;
    const std::uint8_t* shuffle = plan.LaneShuffle.data() + first * LaneBytes * Lanes;
    const double* weight = plan.ColumnWeight.data() + first * Taps * Lanes;
    sums += first * Channels * Lanes;
    for (int g = groups.First; g < groups.Last; ++g) {
        __m256d sum[Channels];
#pragma GCC unroll 3
        for (int c = 0; c < Channels; ++c)
            sum[c] = First ? _mm256_setzero_pd() : _mm256_loadu_pd(sums + Lanes * c);
        __m128i gathered[3];
        GatherAvx2(source, start, shuffle, plan.InOrder[g] != 0, gathered);
        // Going through k in order keeps each channel's additions in
        // column-tap order.
#pragma GCC unroll 12
        for (int k = 0; k < Taps * Channels; ++k)
            sum[k % Channels] = _mm256_add_pd(sum[k % Channels],
                _mm256_mul_pd(_mm256_mul_pd(SamplesAvx2(gathered, k),
                                  _mm256_loadu_pd(weight + Lanes * (k / Channels))),
                    wy));
        if (Last) {
            StoreAvx2(sum, out + 3 * Lanes * g, ColumnsLeft(plan, groups, g));
        } else {
#pragma GCC unroll 3
            for (int c = 0; c < Channels; ++c)
                _mm256_storeu_pd(sums + Lanes * c, sum[c]);
        }
        start += Lanes;
        // The shuffle table is indexed by group number, so it moves on for in-order groups too,
        // although their entries go unused.
        shuffle += LaneBytes * Lanes;
        weight += Taps * Lanes;
        sums += Channels * Lanes;
    }
}

} // namespace

// The roles of the weights are swapped here: the line plan's column weights serve as row weights
// and differ per lane, while wx holds one weight per source line for the whole column. One set of
// starts and shuffles serves all four lines.
LUMIVANE_AVX2 void ColumnAvx2(const TPlan& lines, TGroups groups,
    const std::uint8_t* const* sources, const double* wx, std::uint8_t* out)
{
    const std::size_t first = static_cast<std::size_t>(groups.First);
    const std::int32_t* start = lines.LaneStart.data() + first * Lanes;
    const std::uint8_t* shuffle = lines.LaneShuffle.data() + first * LaneBytes * Lanes;
    const double* weight = lines.ColumnWeight.data() + first * Taps * Lanes;
    __m256d weightX[Taps];
#pragma GCC unroll 4
    for (int u = 0; u < Taps; ++u)
        weightX[u] = _mm256_broadcast_sd(wx + u);
    for (int g = groups.First; g < groups.Last; ++g) {
        // The row taps of the four output rows, from each column tap's line.
        __m128i gathered[Taps][3];
#pragma GCC unroll 4
        // One load of a line yields all four row taps, but the sum needs row taps outermost, so
        // the four lines are gathered before any adding starts.
        for (int u = 0; u < Taps; ++u)
            GatherAvx2(sources[u], start, shuffle, lines.InOrder[g] != 0, gathered[u]);
        __m256d sum[Channels] = {};
#pragma GCC unroll 4
        for (int t = 0; t < Taps; ++t) {
            const __m256d wy = _mm256_loadu_pd(weight + Lanes * t);
#pragma GCC unroll 4
            for (int u = 0; u < Taps; ++u)
#pragma GCC unroll 3
                for (int c = 0; c < Channels; ++c)
                    sum[c] = _mm256_add_pd(sum[c],
                        _mm256_mul_pd(_mm256_mul_pd(SamplesAvx2(gathered[u],
                                                        static_cast<int>(Channels * t + c)),
                                          weightX[u]),
                            wy));
        }
        StoreAvx2(sum, out + 3 * Lanes * g, ColumnsLeft(lines, groups, g));
        start += Lanes;
        shuffle += LaneBytes * Lanes;
        weight += Taps * Lanes;
    }
}

LUMIVANE_AVX2 void ProductsAvx2(
    const TPlan& plan, TGroups groups, const std::uint8_t* source, double* products)
{
    const std::size_t first = static_cast<std::size_t>(groups.First);
    const std::int32_t* start = plan.LaneStart.data() + first * Lanes;
    const std::uint8_t* shuffle = plan.LaneShuffle.data() + first * LaneBytes * Lanes;
    const double* weight = plan.ColumnWeight.data() + first * Taps * Lanes;
    products += first * GroupSize;
    for (int g = groups.First; g < groups.Last; ++g) {
        __m128i gathered[3];
        GatherAvx2(source, start, shuffle, plan.InOrder[g] != 0, gathered);
#pragma GCC unroll 12
        // Entry k fills four doubles from 4 * k on: k = 7 goes to 28 to 31, weighted by tap 2's
        // weights at 8 to 11. This layout must match ProductsPortable, whose products
        // OutputRowAvx2 reads when the source is narrow.
        for (int k = 0; k < Taps * Channels; ++k)
            _mm256_storeu_pd(products + Lanes * k,
                _mm256_mul_pd(
                    SamplesAvx2(gathered, k), _mm256_loadu_pd(weight + Lanes * (k / Channels))));
        start += Lanes;
        shuffle += LaneBytes * Lanes;
        weight += Taps * Lanes;
        products += GroupSize;
    }
}

LUMIVANE_AVX2 void OutputRowAvx2(const TPlan& plan, TGroups groups, const double* const* rows,
    const double* weights, std::uint8_t* out)
{
    // Eight groups are done as 3, 3, 1 and 1; the split affects speed only, since no sum crosses a
    // group.
    int g = groups.First;
    for (; g + 3 <= groups.Last; g += 3)
        OutputGroupsAvx2<3>(plan, groups, rows, weights, g, out);
    for (; g < groups.Last; ++g)
        OutputGroupsAvx2<1>(plan, groups, rows, weights, g, out);
}

LUMIVANE_AVX2 void DirectTapAvx2(const TPlan& plan, TGroups groups, const std::uint8_t* source,
    int t, const double* weights, double* sums, std::uint8_t* out)
{
    // Calls for one output row must come with t = 0, 1, 2, 3 in that order, over the same run and
    // the same sums; out is written only by the last.
    const __m256d wy = _mm256_broadcast_sd(weights + t);
    if (t == 0)
        DirectTapGroupsAvx2<true, false>(plan, groups, source, wy, sums, out);
    else if (t == Taps - 1)
        DirectTapGroupsAvx2<false, true>(plan, groups, source, wy, sums, out);
    else
        DirectTapGroupsAvx2<false, false>(plan, groups, source, wy, sums, out);
}

} // namespace lumivane
#endif
