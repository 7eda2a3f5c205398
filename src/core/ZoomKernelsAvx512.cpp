#include "ZoomKernels.h"

#if LUMIVANE_ZOOM_AVX2
// GCC 12's AVX-512 intrinsics start some results from a value left undefined
// on purpose, which its own -Wmaybe-uninitialized then reports (fixed in GCC
// 13); nothing of ours is uninitialised there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

// The same sums as the AVX2 kernels, two groups (eight output columns) in one
// AVX-512 register: the low half is group g, the high half group g + 1, each
// lane still one output column on its own, with separate multiply and add
// instructions, so each lane rounds exactly where the plain form rounds.
//
// Pairs are counted from the run's first group, and a run's odd last group
// goes to the AVX2 kernels. Within a pair the products and the partial sums
// lie [tap][channel][eight lanes] (the AVX2 kernels' [group][tap][channel]
// [four lanes] interleaved), so one load takes a pair; Products and OutputRow
// (and the taps of DirectTap) of this set agree on it, over the same run.

#define LUMIVANE_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))
#define LUMIVANE_AVX512_INLINE                                                                     \
    __attribute__((target("avx2,avx512f,avx512bw,avx512vl"), always_inline)) inline

namespace lumivane {

namespace {

constexpr std::ptrdiff_t PairLanes = 2 * Lanes;

// The 12 sample bytes of both groups' lanes in [tap][channel][lane] order,
// group g in the low 128 bits of each vector and g + 1 in the high: the AVX2
// gather's steps, on both halves at once.
LUMIVANE_AVX512_INLINE void GatherPair(const std::uint8_t* source, const std::int32_t* start,
    const std::uint8_t* shuffle, bool inOrder, __m256i (&gathered)[3])
{
    __m256i lane[Lanes];
#pragma GCC unroll 4
    for (int k = 0; k < Lanes; ++k) {
        lane[k] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(source + start[Lanes + k]),
            reinterpret_cast<const __m128i*>(source + start[k]));
        if (!inOrder)
            lane[k] = _mm256_shuffle_epi8(lane[k],
                _mm256_loadu2_m128i(
                    reinterpret_cast<const __m128i*>(shuffle + LaneBytes * (Lanes + k)),
                    reinterpret_cast<const __m128i*>(shuffle + LaneBytes * k)));
    }
    const __m256i low01 = _mm256_unpacklo_epi8(lane[0], lane[1]);
    const __m256i low23 = _mm256_unpacklo_epi8(lane[2], lane[3]);
    const __m256i high01 = _mm256_unpackhi_epi8(lane[0], lane[1]);
    const __m256i high23 = _mm256_unpackhi_epi8(lane[2], lane[3]);
    gathered[0] = _mm256_unpacklo_epi16(low01, low23);
    gathered[1] = _mm256_unpackhi_epi16(low01, low23);
    gathered[2] = _mm256_unpacklo_epi16(high01, high23);
}

// Entry k (column tap k / 3, channel k % 3) of the eight lanes as doubles.
LUMIVANE_AVX512_INLINE __m512d SamplesPair(const __m256i (&gathered)[3], int k)
{
    const char at = static_cast<char>(4 * (k % 4));
    const char a1 = static_cast<char>(at + 1);
    const char a2 = static_cast<char>(at + 2);
    const char a3 = static_cast<char>(at + 3);
    const __m256i widen = _mm256_setr_epi8(at, -1, -1, -1, a1, -1, -1, -1, a2, -1, -1, -1, a3, -1,
        -1, -1, at, -1, -1, -1, a1, -1, -1, -1, a2, -1, -1, -1, a3, -1, -1, -1);
    return _mm512_cvtepi32_pd(_mm256_shuffle_epi8(gathered[k / 4], widen));
}

// WX of column tap u for both groups.
LUMIVANE_AVX512_INLINE __m512d WeightsPair(const double* weight, int u)
{
    return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(weight + Lanes * u)),
        _mm256_loadu_pd(weight + Taps * Lanes + Lanes * u), 1);
}

LUMIVANE_AVX512_INLINE __m256i ClampPair(__m512d sum)
{
    const __m512d rounded
        = _mm512_roundscale_pd(sum, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512d clamped
        = _mm512_min_pd(_mm512_max_pd(rounded, _mm512_setzero_pd()), _mm512_set1_pd(255.0));
    return _mm512_cvtpd_epi32(clamped);
}

// Blue, green and red of eight lanes to 24 bytes of pixels; only the output
// columns left in the run (`remaining` from group g on) are written.
LUMIVANE_AVX512_INLINE void StorePair(
    const __m512d (&sum)[Channels], std::uint8_t* out, std::ptrdiff_t remaining)
{
    const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1,
        -1, 0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    const __m256i blueGreen = _mm256_packs_epi32(ClampPair(sum[0]), ClampPair(sum[1]));
    const __m256i redRed = _mm256_packs_epi32(ClampPair(sum[2]), _mm256_setzero_si256());
    const __m256i halves = _mm256_shuffle_epi8(_mm256_packus_epi16(blueGreen, redRed), interleave);
    const __m256i pixels
        = _mm256_permutevar8x32_epi32(halves, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    const std::ptrdiff_t columns = std::min<std::ptrdiff_t>(PairLanes, remaining);
    _mm256_mask_storeu_epi8(out, static_cast<__mmask32>((1u << (3 * columns)) - 1), pixels);
}

template <bool First, bool Last>
LUMIVANE_AVX512_INLINE int DirectTapPairs(const TPlan& plan, TGroups groups,
    const std::uint8_t* source, __m512d wy, double* sums, std::uint8_t* out)
{
    const std::size_t first = static_cast<std::size_t>(groups.First);
    const std::int32_t* start = plan.LaneStart.data() + first * Lanes;
    const std::uint8_t* shuffle = plan.LaneShuffle.data() + first * LaneBytes * Lanes;
    const double* weight = plan.ColumnWeight.data() + first * Taps * Lanes;
    sums += first * Channels * Lanes;
    int g = groups.First;
    for (; g + 2 <= groups.Last; g += 2) {
        __m512d sum[Channels];
#pragma GCC unroll 3
        for (int c = 0; c < Channels; ++c)
            sum[c] = First ? _mm512_setzero_pd() : _mm512_loadu_pd(sums + PairLanes * c);
        __m256i gathered[3];
        GatherPair(source, start, shuffle, (plan.InOrder[g] & plan.InOrder[g + 1]) != 0, gathered);
        __m512d wx[Taps];
#pragma GCC unroll 4
        for (int u = 0; u < Taps; ++u)
            wx[u] = WeightsPair(weight, u);
            // Going through k in order keeps each channel's additions in
            // column-tap order.
#pragma GCC unroll 12
        for (int k = 0; k < Taps * Channels; ++k)
            sum[k % Channels] = _mm512_add_pd(sum[k % Channels],
                _mm512_mul_pd(_mm512_mul_pd(SamplesPair(gathered, k), wx[k / 3]), wy));
        if (Last) {
            StorePair(sum, out + 3 * Lanes * g, ColumnsLeft(plan, groups, g));
        } else {
#pragma GCC unroll 3
            for (int c = 0; c < Channels; ++c)
                _mm512_storeu_pd(sums + PairLanes * c, sum[c]);
        }
        start += PairLanes;
        shuffle += LaneBytes * PairLanes;
        weight += Taps * PairLanes;
        sums += Channels * PairLanes;
    }
    return g;
}

// N pairs side by side, so that 3 N chains of additions are in flight.
template <int N>
LUMIVANE_AVX512_INLINE void OutputPairs(const TPlan& plan, TGroups groups,
    const double* const* rows, const double* weights, int g, std::uint8_t* out)
{
    __m512d sum[N][Channels];
#pragma GCC unroll 3
    for (int n = 0; n < N; ++n)
#pragma GCC unroll 3
        for (int c = 0; c < Channels; ++c)
            sum[n][c] = _mm512_setzero_pd();
    const std::size_t at = static_cast<std::size_t>(g) * GroupSize;
#pragma GCC unroll 4
    for (int t = 0; t < Taps; ++t) {
        const __m512d wy = _mm512_set1_pd(weights[t]);
        const double* p = rows[t] + at;
#pragma GCC unroll 4
        for (int u = 0; u < Taps; ++u)
#pragma GCC unroll 3
            for (int n = 0; n < N; ++n)
#pragma GCC unroll 3
                for (int c = 0; c < Channels; ++c)
                    sum[n][c] = _mm512_add_pd(sum[n][c],
                        _mm512_mul_pd(_mm512_loadu_pd(p + 2 * GroupSize * n
                                          + Channels * PairLanes * u + PairLanes * c),
                            wy));
    }
#pragma GCC unroll 3
    for (int n = 0; n < N; ++n)
        StorePair(sum[n], out + 3 * Lanes * (g + 2 * n), ColumnsLeft(plan, groups, g + 2 * n));
}

} // namespace

LUMIVANE_AVX512 void ColumnAvx512(const TPlan& lines, TGroups groups,
    const std::uint8_t* const* sources, const double* wx, std::uint8_t* out)
{
    const std::size_t first = static_cast<std::size_t>(groups.First);
    const std::int32_t* start = lines.LaneStart.data() + first * Lanes;
    const std::uint8_t* shuffle = lines.LaneShuffle.data() + first * LaneBytes * Lanes;
    const double* weight = lines.ColumnWeight.data() + first * Taps * Lanes;
    __m512d weightX[Taps];
#pragma GCC unroll 4
    for (int u = 0; u < Taps; ++u)
        weightX[u] = _mm512_set1_pd(wx[u]);
    int g = groups.First;
    for (; g + 2 <= groups.Last; g += 2) {
        // The row taps of the eight output rows, from each column tap's line.
        const bool inOrder = (lines.InOrder[g] & lines.InOrder[g + 1]) != 0;
        __m256i gathered[Taps][3];
#pragma GCC unroll 4
        for (int u = 0; u < Taps; ++u)
            GatherPair(sources[u], start, shuffle, inOrder, gathered[u]);
        __m512d sum[Channels];
#pragma GCC unroll 3
        for (int c = 0; c < Channels; ++c)
            sum[c] = _mm512_setzero_pd();
#pragma GCC unroll 4
        for (int t = 0; t < Taps; ++t) {
            const __m512d wy = WeightsPair(weight, t);
#pragma GCC unroll 4
            for (int u = 0; u < Taps; ++u)
#pragma GCC unroll 3
                for (int c = 0; c < Channels; ++c)
                    sum[c] = _mm512_add_pd(sum[c],
                        _mm512_mul_pd(_mm512_mul_pd(SamplesPair(gathered[u],
                                                        static_cast<int>(Channels * t + c)),
                                          weightX[u]),
                            wy));
        }
        StorePair(sum, out + 3 * Lanes * g, ColumnsLeft(lines, groups, g));
        start += PairLanes;
        shuffle += LaneBytes * PairLanes;
        weight += Taps * PairLanes;
    }
    if (g < groups.Last)
        ColumnAvx2(lines, { g, groups.Last }, sources, wx, out);
}

LUMIVANE_AVX512 void ProductsAvx512(
    const TPlan& plan, TGroups groups, const std::uint8_t* source, double* products)
{
    const std::size_t first = static_cast<std::size_t>(groups.First);
    const std::int32_t* start = plan.LaneStart.data() + first * Lanes;
    const std::uint8_t* shuffle = plan.LaneShuffle.data() + first * LaneBytes * Lanes;
    const double* weight = plan.ColumnWeight.data() + first * Taps * Lanes;
    double* at = products + first * GroupSize;
    int g = groups.First;
    for (; g + 2 <= groups.Last; g += 2) {
        __m256i gathered[3];
        GatherPair(source, start, shuffle, (plan.InOrder[g] & plan.InOrder[g + 1]) != 0, gathered);
#pragma GCC unroll 12
        for (int k = 0; k < Taps * Channels; ++k)
            _mm512_storeu_pd(at + PairLanes * k,
                _mm512_mul_pd(SamplesPair(gathered, k), WeightsPair(weight, k / 3)));
        start += PairLanes;
        shuffle += LaneBytes * PairLanes;
        weight += Taps * PairLanes;
        at += 2 * GroupSize;
    }
    if (g < groups.Last)
        ProductsAvx2(plan, { g, groups.Last }, source, products);
}

LUMIVANE_AVX512 void OutputRowAvx512(const TPlan& plan, TGroups groups, const double* const* rows,
    const double* weights, std::uint8_t* out)
{
    int g = groups.First;
    for (; g + 4 <= groups.Last; g += 4)
        OutputPairs<2>(plan, groups, rows, weights, g, out);
    for (; g + 2 <= groups.Last; g += 2)
        OutputPairs<1>(plan, groups, rows, weights, g, out);
    if (g < groups.Last)
        OutputRowAvx2(plan, { g, groups.Last }, rows, weights, out);
}

LUMIVANE_AVX512 void DirectTapAvx512(const TPlan& plan, TGroups groups, const std::uint8_t* source,
    int t, const double* weights, double* sums, std::uint8_t* out)
{
    const __m512d wy = _mm512_set1_pd(weights[t]);
    int g = 0;
    if (t == 0)
        g = DirectTapPairs<true, false>(plan, groups, source, wy, sums, out);
    else if (t == Taps - 1)
        g = DirectTapPairs<false, true>(plan, groups, source, wy, sums, out);
    else
        g = DirectTapPairs<false, false>(plan, groups, source, wy, sums, out);
    if (g < groups.Last)
        DirectTapAvx2(plan, { g, groups.Last }, source, t, weights, sums, out);
}

} // namespace lumivane
#endif
