#include "NaturalZoom.h"

#include "Error.h"
#include "Parallel.h"
#include "Processors.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMIVANE_ZOOM_AVX2 1
#endif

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

namespace {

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

// Offsets into the tables and rows are counted in std::ptrdiff_t, so these
// are too.
constexpr std::ptrdiff_t Lanes = 4; // output columns side by side
constexpr std::ptrdiff_t Taps = 4;
constexpr std::ptrdiff_t Channels = 3;
constexpr std::ptrdiff_t GroupSize = Taps * Channels * Lanes; // products per group and source row
constexpr std::ptrdiff_t LaneBytes = 16; // bytes loaded per lane
constexpr int MinVectorWidth = 6; // the vector code loads 16 bytes from a row
// The tables and products take about 500 bytes per output column (the
// products of four source rows alone 384), so an absurdly wide target is
// refused like an absurdly large one rather than exhausting memory.
constexpr int MaxZoomWidth = 1 << 20;

// What a source row is needed for: unused; its products, shared by several
// output rows; the row taps of one output row, applied as the row passes; or
// a copy of its bytes, for the odd output row at the bottom edge whose last
// tap reads an earlier row again.
enum : std::uint8_t { KUnused, KProducts, KTaps, KBytes };

// Everything that depends only on the sizes. Per group of four output
// columns and column tap: where the sample lies in a source row and WX;
// per output row and row tap: the sample row and WY.
struct TPlan {
    int SourceWidth = 0;
    int SourceHeight = 0;
    int Width = 0;
    int Height = 0;
    int Groups = 0;
    std::vector<std::int32_t> ColumnOffset; // [group][tap][lane] byte offset of the sample
    std::vector<double> ColumnWeight; // [group][tap][lane] WX; 0 past the last column
    // A lane's 12 sample bytes lie within 16 bytes of a source row (4 columns
    // at most): where those 16 start, and the byte shuffle that puts the
    // samples in tap, channel order.
    std::vector<std::int32_t> LaneStart; // [group][lane]
    std::vector<std::uint8_t> LaneShuffle; // [group][lane][16]
    // [group] every lane's shuffle leaves its 12 bytes where they are
    std::vector<std::uint8_t> InOrder;
    std::vector<std::int32_t> RowSample; // [output row][tap]
    std::vector<double> RowWeight; // [output row][tap] WY
    std::vector<int> LastSample; // [output row] its highest sample row
    std::vector<std::uint8_t> Direct; // [output row] shares no source row with another
    std::vector<std::uint8_t> Use; // [source row] KUnused, KProducts, KTaps or KBytes
    bool AnyDirect = false;
    bool AnyShared = false;

    const std::int32_t* Samples(int i) const
    {
        return &RowSample[static_cast<std::size_t>(i) * Taps];
    }
    const double* Weights(int i) const { return &RowWeight[static_cast<std::size_t>(i) * Taps]; }
};

} // namespace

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

namespace {

TPlan MakePlan(int sourceWidth, int sourceHeight, int width, int height)
{
    CheckZoomSizes(sourceWidth, sourceHeight, width, height);
    TPlan plan;
    plan.SourceWidth = sourceWidth;
    plan.SourceHeight = sourceHeight;
    plan.Width = width;
    plan.Height = height;
    plan.Groups = static_cast<int>((width + Lanes - 1) / Lanes);
    const double rx = static_cast<double>(sourceWidth) / width;
    const double ry = static_cast<double>(sourceHeight) / height;

    const std::size_t columnEntries = static_cast<std::size_t>(plan.Groups) * Taps * Lanes;
    plan.ColumnOffset.assign(columnEntries, 0);
    plan.ColumnWeight.assign(columnEntries, 0.0);
    plan.LaneStart.assign(static_cast<std::size_t>(plan.Groups) * Lanes, 0);
    // Lanes past the last column read zeros (0x80 makes a shuffle give 0).
    plan.LaneShuffle.assign(static_cast<std::size_t>(plan.Groups) * Lanes * 16, 0x80);
    for (int j = 0; j < width; ++j) {
        const double cx = j * rx;
        // J x RX stays below SW for every size up to the largest picture;
        // the min only makes it plain that no tap reads past the row.
        const int x0 = std::min(static_cast<int>(cx), sourceWidth - 1);
        // The 16 bytes start at the lane's first sample, moved left where
        // they would pass the row end.
        const std::int32_t start
            = std::max(0, std::min(3 * std::max(x0 - 1, 0), 3 * sourceWidth - 16));
        plan.LaneStart[j] = start;
        for (int t = 0; t < Taps; ++t) {
            const int l = x0 - 1 + t;
            const int sx = (0 <= l && l <= sourceWidth - 1) ? l : x0;
            const std::size_t at
                = (static_cast<std::size_t>(j / Lanes) * Taps + t) * Lanes + j % Lanes;
            plan.ColumnOffset[at] = 3 * sx;
            plan.ColumnWeight[at] = Kernel(std::fabs(cx - l));
            for (int c = 0; c < Channels; ++c)
                plan.LaneShuffle[LaneBytes * j + Channels * t + c]
                    = static_cast<std::uint8_t>(3 * sx + c - start);
        }
    }

    plan.InOrder.resize(plan.Groups);
    for (int g = 0; g < plan.Groups; ++g) {
        bool inOrder = true;
        for (int i = 0; i < 16 * Lanes; ++i)
            inOrder = inOrder && (i % 16 >= 12 || plan.LaneShuffle[16 * Lanes * g + i] == i % 16);
        plan.InOrder[g] = inOrder;
    }

    plan.RowSample.resize(static_cast<std::size_t>(height) * Taps);
    plan.RowWeight.resize(static_cast<std::size_t>(height) * Taps);
    plan.LastSample.resize(height);
    std::vector<int> firstSample(height);
    for (int i = 0; i < height; ++i) {
        const double cy = i * ry;
        const int y0 = std::min(static_cast<int>(cy), sourceHeight - 1);
        int first = y0;
        int last = y0;
        for (int t = 0; t < Taps; ++t) {
            const int k = y0 - 1 + t;
            const int sy = (0 <= k && k <= sourceHeight - 1) ? k : y0;
            plan.RowSample[static_cast<std::size_t>(i) * Taps + t] = sy;
            plan.RowWeight[static_cast<std::size_t>(i) * Taps + t] = Kernel(std::fabs(cy - k));
            first = std::min(first, sy);
            last = std::max(last, sy);
        }
        firstSample[i] = first;
        plan.LastSample[i] = last;
    }
    // An output row reads every source row from its first sample to its
    // last, and these ranges only move down, so a row shares none with
    // another output row exactly when it shares none with its neighbours.
    plan.Direct.resize(height);
    plan.Use.assign(sourceHeight, KUnused);
    for (int i = 0; i < height; ++i) {
        plan.Direct[i] = (i == 0 || plan.LastSample[i - 1] < firstSample[i])
            && (i == height - 1 || plan.LastSample[i] < firstSample[i + 1]);
        const std::int32_t* samples = plan.Samples(i);
        const bool ordered = std::is_sorted(samples, samples + Taps);
        for (int y = firstSample[i]; y <= plan.LastSample[i]; ++y)
            plan.Use[y] = !plan.Direct[i] ? KProducts : ordered ? KTaps : KBytes;
        if (plan.Direct[i])
            plan.AnyDirect = true;
        else
            plan.AnyShared = true;
    }
    return plan;
}

// The products (or bytes) of the source rows the current output row reads.
// Its samples lie within four consecutive rows, so slot row % 4 never holds
// two of them.
template <class T> class TRowRing {
public:
    explicit TRowRing(std::size_t slotSize)
        : FSlotSize(slotSize)
        , FData(4 * FSlotSize)
    {
    }
    T* Slot(int row) { return FData.data() + static_cast<std::size_t>(row & 3) * FSlotSize; }
    bool Holds(int row) const { return FStored[row & 3] == row; }
    void MarkStored(int row) { FStored[row & 3] = row; }

private:
    std::size_t FSlotSize;
    std::vector<T> FData;
    int FStored[4] = { -1, -1, -1, -1 };
};

using TProductRing = TRowRing<double>;
using TByteRing = TRowRing<std::uint8_t>;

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

// products[group][tap][channel][lane] = sample * WX
void ProductsPortable(const TPlan& plan, const std::uint8_t* source, double* products)
{
    const std::int32_t* offset = plan.ColumnOffset.data();
    const double* weight = plan.ColumnWeight.data();
    for (std::ptrdiff_t n = plan.Groups * Taps; n > 0; --n) {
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

// One output row from the products of its four sample rows (in row-tap
// order) and their WY.
void OutputRowPortable(
    const TPlan& plan, const double* const* rows, const double* weights, std::uint8_t* out)
{
    for (int g = 0; g < plan.Groups; ++g) {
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
        StorePortable(sum, out + 3 * Lanes * g, std::min(Lanes, plan.Width - g * Lanes));
    }
}

// Row tap t of an output row straight from the bytes of its sample row: the
// products are formed and used at once. The partial sums wait in `sums`
// between the taps (so that a decoder's rows can be used as they pass);
// after the last tap the output row is written.
void DirectTapPortable(const TPlan& plan, const std::uint8_t* source, int t, const double* weights,
    double* sums, std::uint8_t* out)
{
    const TDouble2 wy = { weights[t], weights[t] };
    const std::int32_t* offset = plan.ColumnOffset.data();
    const double* weight = plan.ColumnWeight.data();
    for (int g = 0; g < plan.Groups; ++g, sums += Channels * Lanes) {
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
            StorePortable(sum, out + 3 * Lanes * g, std::min(Lanes, plan.Width - g * Lanes));
        } else {
            for (int c = 0; c < Channels; ++c) {
                Store2(sums + Lanes * c, sum[c][0]);
                Store2(sums + Lanes * c + 2, sum[c][1]);
            }
        }
    }
}

#if LUMIVANE_ZOOM_AVX2
#define LUMIVANE_AVX2 __attribute__((target("avx2")))
#define LUMIVANE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The 12 sample bytes of one group's four lanes in [tap][channel][lane]
// order, as three vectors of four entries: one load and shuffle per lane,
// then a byte transpose.
LUMIVANE_AVX2_INLINE void GatherAvx2(const std::uint8_t* source, const std::int32_t* start,
    const std::uint8_t* shuffle, bool inOrder, __m128i (&gathered)[3])
{
    __m128i lane[Lanes];
#pragma GCC unroll 4
    for (int k = 0; k < Lanes; ++k) {
        lane[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + start[k]));
        if (!inOrder)
            lane[k] = _mm_shuffle_epi8(lane[k],
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle + LaneBytes * k)));
    }
    const __m128i low01 = _mm_unpacklo_epi8(lane[0], lane[1]);
    const __m128i low23 = _mm_unpacklo_epi8(lane[2], lane[3]);
    const __m128i high01 = _mm_unpackhi_epi8(lane[0], lane[1]);
    const __m128i high23 = _mm_unpackhi_epi8(lane[2], lane[3]);
    gathered[0] = _mm_unpacklo_epi16(low01, low23);
    gathered[1] = _mm_unpackhi_epi16(low01, low23);
    gathered[2] = _mm_unpacklo_epi16(high01, high23);
}

// Entry k (column tap k / 3, channel k % 3) of the four lanes as doubles.
LUMIVANE_AVX2_INLINE __m256d SamplesAvx2(const __m128i (&gathered)[3], int k)
{
    const char at = static_cast<char>(4 * (k % 4));
    const __m128i widen = _mm_setr_epi8(at, -1, -1, -1, static_cast<char>(at + 1), -1, -1, -1,
        static_cast<char>(at + 2), -1, -1, -1, static_cast<char>(at + 3), -1, -1, -1);
    return _mm256_cvtepi32_pd(_mm_shuffle_epi8(gathered[k / 4], widen));
}

LUMIVANE_AVX2 void ProductsAvx2(const TPlan& plan, const std::uint8_t* source, double* products)
{
    const std::int32_t* start = plan.LaneStart.data();
    const std::uint8_t* shuffle = plan.LaneShuffle.data();
    const double* weight = plan.ColumnWeight.data();
    for (int g = 0; g < plan.Groups; ++g) {
        __m128i gathered[3];
        GatherAvx2(source, start, shuffle, plan.InOrder[g] != 0, gathered);
#pragma GCC unroll 12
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

LUMIVANE_AVX2_INLINE __m128i ClampAvx2(__m256d sum)
{
    const __m256d rounded = _mm256_round_pd(sum, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d clamped
        = _mm256_min_pd(_mm256_max_pd(rounded, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    return _mm256_cvtpd_epi32(clamped);
}

// Blue 0..3, green 0..3, red 0..3 to blue, green, red per pixel.
// `remaining` columns are left in the row from this group on; where 16
// bytes fit, the 4 beyond this group are overwritten by the next one.
LUMIVANE_AVX2_INLINE void StoreAvx2(
    const __m256d (&sum)[Channels], std::uint8_t* out, std::ptrdiff_t remaining)
{
    const __m128i interleave = _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    const __m128i blueGreen = _mm_packs_epi32(ClampAvx2(sum[0]), ClampAvx2(sum[1]));
    const __m128i redRed = _mm_packs_epi32(ClampAvx2(sum[2]), _mm_setzero_si128());
    const __m128i pixels = _mm_shuffle_epi8(_mm_packus_epi16(blueGreen, redRed), interleave);
    if (remaining >= 6) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
        return;
    }
    std::uint8_t bytes[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), pixels);
    std::memcpy(
        out, bytes, static_cast<std::size_t>(3 * std::min<std::ptrdiff_t>(Lanes, remaining)));
}

// N groups side by side, so that 3 N chains of additions are in flight.
template <int N>
LUMIVANE_AVX2_INLINE void OutputGroupsAvx2(
    const TPlan& plan, const double* const* rows, const double* weights, int g, std::uint8_t* out)
{
    __m256d sum[N][Channels] = {};
    const std::size_t at = static_cast<std::size_t>(g) * GroupSize;
#pragma GCC unroll 4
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
    for (int n = 0; n < N; ++n)
        StoreAvx2(sum[n], out + 3 * Lanes * (g + n), plan.Width - (g + n) * Lanes);
}

LUMIVANE_AVX2 void OutputRowAvx2(
    const TPlan& plan, const double* const* rows, const double* weights, std::uint8_t* out)
{
    int g = 0;
    for (; g + 3 <= plan.Groups; g += 3)
        OutputGroupsAvx2<3>(plan, rows, weights, g, out);
    for (; g < plan.Groups; ++g)
        OutputGroupsAvx2<1>(plan, rows, weights, g, out);
}

template <bool First, bool Last>
LUMIVANE_AVX2_INLINE void DirectTapAvx2(
    const TPlan& plan, const std::uint8_t* source, __m256d wy, double* sums, std::uint8_t* out)
{
    const std::int32_t* start = plan.LaneStart.data();
    const std::uint8_t* shuffle = plan.LaneShuffle.data();
    const double* weight = plan.ColumnWeight.data();
    for (int g = 0; g < plan.Groups; ++g) {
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
            StoreAvx2(sum, out + 3 * Lanes * g, plan.Width - g * Lanes);
        } else {
#pragma GCC unroll 3
            for (int c = 0; c < Channels; ++c)
                _mm256_storeu_pd(sums + Lanes * c, sum[c]);
        }
        start += Lanes;
        shuffle += LaneBytes * Lanes;
        weight += Taps * Lanes;
        sums += Channels * Lanes;
    }
}

LUMIVANE_AVX2 void DirectTapAvx2(const TPlan& plan, const std::uint8_t* source, int t,
    const double* weights, double* sums, std::uint8_t* out)
{
    const __m256d wy = _mm256_broadcast_sd(weights + t);
    if (t == 0)
        DirectTapAvx2<true, false>(plan, source, wy, sums, out);
    else if (t == Taps - 1)
        DirectTapAvx2<false, true>(plan, source, wy, sums, out);
    else
        DirectTapAvx2<false, false>(plan, source, wy, sums, out);
}
#endif

std::atomic<bool> GAvx2Allowed { true };

bool CpuHasAvx2()
{
#if LUMIVANE_ZOOM_AVX2
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

struct TKernels {
    void (*Products)(const TPlan&, const std::uint8_t*, double*) = ProductsPortable;
    void (*OutputRow)(const TPlan&, const double* const*, const double*, std::uint8_t*)
        = OutputRowPortable;
    void (*DirectTap)(const TPlan&, const std::uint8_t*, int, const double*, double*, std::uint8_t*)
        = DirectTapPortable;
};

TKernels ChooseKernels(const TPlan& plan)
{
    TKernels kernels;
#if LUMIVANE_ZOOM_AVX2
    if (ZoomUsesAvx2()) {
        kernels.OutputRow = OutputRowAvx2;
        if (plan.SourceWidth >= MinVectorWidth) {
            kernels.Products = ProductsAvx2;
            kernels.DirectTap = DirectTapAvx2;
        }
    }
#else
    (void)plan;
#endif
    return kernels;
}

// What one thread needs besides the plan: the products of the source rows
// the current output row reads, and room for partial sums.
struct TRowWork {
    explicit TRowWork(const TPlan& plan)
        : Products(plan.AnyShared ? static_cast<std::size_t>(plan.Groups) * GroupSize : 0)
        , Sums(plan.AnyDirect ? static_cast<std::size_t>(plan.Groups) * Channels * Lanes : 0)
    {
    }
    TProductRing Products;
    std::vector<double> Sums;
};

// Output row i: from the source bytes when no other output row reads its
// source rows, otherwise from their products, computed where the ring does
// not hold them yet. bytes(y) gives source row y.
template <class TBytes>
void ZoomRow(const TPlan& plan, const TKernels& kernels, TRowWork& work, int i, const TBytes& bytes,
    std::uint8_t* out)
{
    const std::int32_t* samples = plan.Samples(i);
    if (plan.Direct[i]) {
        for (int t = 0; t < Taps; ++t)
            kernels.DirectTap(plan, bytes(samples[t]), t, plan.Weights(i), work.Sums.data(), out);
        return;
    }
    const double* rows[Taps];
    for (int t = 0; t < Taps; ++t) {
        if (!work.Products.Holds(samples[t])) {
            kernels.Products(plan, bytes(samples[t]), work.Products.Slot(samples[t]));
            work.Products.MarkStored(samples[t]);
        }
        rows[t] = work.Products.Slot(samples[t]);
    }
    kernels.OutputRow(plan, rows, plan.Weights(i), out);
}

int ThreadCount(int threads)
{
    return threads > 0 ? threads : UsableCores();
}

// Runs band(first, last) over `bands` consecutive slices of [0, rows) at once.
template <class TBand> void RunBands(int bands, int rows, const TBand& band)
{
    RunInParallel(bands, [&](int k) {
        band(static_cast<int>(static_cast<long long>(rows) * k / bands),
            static_cast<int>(static_cast<long long>(rows) * (k + 1) / bands));
    });
}

const char* const KRowsMissing = "画像のデータが足りません";
const char* const KOutOfOrder = "画像の読み込み手順が正しくありません";

// Output rows [First, Last) computed as the source rows they read pass by
// in order: each source row is used as those output rows need it (products,
// row taps, or a copy), then every output row it completes is written. The
// whole picture is one feed; a band of output rows fed by a decoder of its
// own is another.
struct TRowFeed {
    TRowFeed(
        const TPlan& plan, const TKernels& kernels, const TImageSpan& output, int first, int last)
        : Plan(plan)
        , Kernels(kernels)
        , Output(output)
        , RowBytes(static_cast<std::size_t>(plan.SourceWidth) * 3)
        , Rows(plan)
        , Bytes(
              std::find(plan.Use.begin(), plan.Use.end(), KBytes) != plan.Use.end() ? RowBytes : 0)
        , NextOutput(first)
        , LastOutput(last)
        , FirstSource(*std::min_element(plan.Samples(first), plan.Samples(first) + Taps))
        , LastSource(plan.LastSample[last - 1])
    {
    }

    // Source row y (FirstSource <= y <= LastSource, not KUnused).
    void Consume(int y, const std::uint8_t* bgr)
    {
        switch (Plan.Use[y]) {
        case KProducts:
            Kernels.Products(Plan, bgr, Rows.Products.Slot(y));
            Rows.Products.MarkStored(y);
            break;
        case KTaps: {
            // Only the next output row reads it: no earlier one reads a row
            // this low, no later one a row this high.
            const std::int32_t* samples = Plan.Samples(NextOutput);
            for (; NextTap < Taps && samples[NextTap] == y; ++NextTap)
                Kernels.DirectTap(Plan, bgr, NextTap, Plan.Weights(NextOutput), Rows.Sums.data(),
                    Output.Row(NextOutput));
            break;
        }
        default:
            std::memcpy(Bytes.Slot(y), bgr, RowBytes);
        }
        auto bytes = [this](int row) -> const std::uint8_t* { return Bytes.Slot(row); };
        while (NextOutput < LastOutput && Plan.LastSample[NextOutput] <= y) {
            if (Plan.Use[Plan.LastSample[NextOutput]] != KTaps) // not done tap by tap
                ZoomRow(Plan, Kernels, Rows, NextOutput, bytes, Output.Row(NextOutput));
            ++NextOutput;
            NextTap = 0;
        }
    }

    // Whether row y is one this feed reads.
    bool Reads(int y) const
    {
        return y >= FirstSource && y <= LastSource && Plan.Use[y] != KUnused;
    }

    // The decoder's side: row y is next (rows above FirstSource and below
    // LastSource are not this feed's and pass unread). Returns whether to
    // consume it; throws if rows were passed over that it reads, or if y
    // comes out of order.
    bool Arrives(int y)
    {
        if (y < NextSource || y >= Plan.SourceHeight)
            throw EError(KOutOfOrder);
        for (int skipped = std::max(NextSource, FirstSource); skipped < y; ++skipped)
            if (Reads(skipped))
                throw EError(KRowsMissing);
        NextSource = y + 1;
        return Reads(y);
    }

    // Throws unless every row it reads has arrived.
    void CheckComplete() const
    {
        for (int y = std::max(NextSource, FirstSource); y <= LastSource; ++y)
            if (Reads(y))
                throw EError(KRowsMissing);
    }

    const TPlan& Plan;
    const TKernels& Kernels;
    const TImageSpan Output;
    const std::size_t RowBytes;
    TRowWork Rows;
    TByteRing Bytes; // copies of the rows marked KBytes
    int NextOutput; // the next output row to compute
    int NextTap = 0; // its next row tap, where it is done tap by tap
    const int LastOutput;
    const int FirstSource;
    const int LastSource;
    int NextSource = 0; // the decoder's side: the next row it may deliver
};

void CheckOutput(const TImageSpan& output, TSize target)
{
    if (output.Width != target.Width || output.Height != target.Height || !output.Top)
        throw std::invalid_argument("the output view is not of the target size");
}

} // namespace

bool SetZoomAvx2Allowed(bool allowed)
{
    return GAvx2Allowed.exchange(allowed);
}

bool ZoomUsesAvx2()
{
    return GAvx2Allowed.load(std::memory_order_relaxed) && CpuHasAvx2();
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
    const int bands
        = static_cast<int>(std::min<long long>({ ThreadCount(threads), std::max(1, height / 4),
            std::max(1LL, pixels / 4096), std::max(1LL, (256LL << 20) / workBytes) }));
    auto bytes = [&source](int y) { return source.Row(y); };
    RunBands(bands, height, [&](int first, int last) {
        TRowWork work(plan);
        for (int i = first; i < last; ++i)
            ZoomRow(plan, kernels, work, i, bytes, output.Row(i));
    });
}

TBitmap24 ZoomGraphic(const TImageView& source, int width, int height, int threads)
{
    CheckZoomSizes(source.Width, source.Height, width, height);
    TBitmap24 output(width, height);
    ZoomGraphic(source, output.Span(), threads);
    return output;
}

// The decoder's thread hands batches of copied rows to one worker, which
// computes their products and every output row they complete while the
// decoder goes on; two batches take turns. With one thread the rows are
// resampled inline as they arrive.
struct TZoomStream::TState {
    TState(
        int sourceWidth, int sourceHeight, TSize target, const TOutputFor& outputFor, int threads)
        : Plan(MakePlan(sourceWidth, sourceHeight, target.Width, target.Height))
        , Kernels(ChooseKernels(Plan))
        , Output(outputFor(target))
        , Feed(Plan, Kernels, Output, 0, Plan.Height)
        , RowBytes(Feed.RowBytes)
    {
        CheckOutput(Output, target);
        if (ThreadCount(threads) < 2)
            return;
        // Small enough that the last batch, resampled after the decoder has
        // finished, is a small part of the work (and that two of them stay
        // near a megabyte); large enough that handing over costs nothing.
        BatchRows = std::min(std::clamp(sourceHeight / 32, 4, 64),
            std::max(1, static_cast<int>((1 << 20) / RowBytes)));
        for (auto& batch : Batches) {
            batch.Bytes.resize(static_cast<std::size_t>(BatchRows) * RowBytes);
            batch.Rows.resize(BatchRows);
        }
        try {
            Worker = std::thread(&TState::Work, this);
        } catch (const std::system_error&) {
            // No thread to be had: the rows are resampled inline as they
            // arrive, as with one thread.
            BatchRows = 0;
            for (auto& batch : Batches)
                batch = {};
        }
    }

    ~TState() { StopWorker(); }

    struct TBatch {
        std::vector<std::uint8_t> Bytes;
        std::vector<int> Rows;
        int Count = 0;
    };

    void Consume(int y, const std::uint8_t* bgr) { Feed.Consume(y, bgr); }

    void Accept(int y, const std::uint8_t* bgr)
    {
        if (!Worker.joinable()) {
            Consume(y, bgr);
            return;
        }
        if (Failed.load(std::memory_order_acquire)) {
            std::lock_guard lock(Lock);
            std::rethrow_exception(Error);
        }
        TBatch& batch = Batches[Filling];
        std::memcpy(
            batch.Bytes.data() + static_cast<std::size_t>(batch.Count) * RowBytes, bgr, RowBytes);
        batch.Rows[batch.Count++] = y;
        if (batch.Count == BatchRows)
            Hand();
    }

    // The filled batch goes to the worker once it is idle, which also frees
    // the other batch for filling.
    void Hand()
    {
        std::unique_lock lock(Lock);
        Changed.wait(lock, [this] { return !Queued && !Busy; });
        if (Error)
            std::rethrow_exception(Error);
        Handed = Filling;
        Queued = true;
        Filling ^= 1;
        Batches[Filling].Count = 0;
        Changed.notify_all();
    }

    void Drain()
    {
        if (Batches[Filling].Count > 0)
            Hand();
        std::unique_lock lock(Lock);
        Changed.wait(lock, [this] { return !Queued && !Busy; });
        if (Error)
            std::rethrow_exception(Error);
    }

    void Work()
    {
        std::unique_lock lock(Lock);
        for (;;) {
            Changed.wait(lock, [this] { return Stop || Queued; });
            if (Stop)
                return;
            Queued = false;
            Busy = true;
            const bool failed = Error != nullptr;
            const TBatch& batch = Batches[Handed];
            lock.unlock();
            std::exception_ptr error;
            if (!failed) {
                try {
                    for (int k = 0; k < batch.Count; ++k)
                        Consume(batch.Rows[k],
                            batch.Bytes.data() + static_cast<std::size_t>(k) * RowBytes);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            lock.lock();
            if (error) {
                Error = error;
                Failed.store(true, std::memory_order_release);
            }
            Busy = false;
            Changed.notify_all();
        }
    }

    void StopWorker()
    {
        if (!Worker.joinable())
            return;
        {
            std::lock_guard lock(Lock);
            Stop = true;
        }
        Changed.notify_all();
        Worker.join();
    }

    const TPlan Plan;
    const TKernels Kernels;
    const TImageSpan Output;
    TRowFeed Feed; // the resampling side
    const std::size_t RowBytes;

    int BatchRows = 0;
    TBatch Batches[2];
    int Filling = 0; // the batch the decoder fills; only the decoder writes it
    int Handed = 0; // the batch the worker takes next
    std::mutex Lock;
    std::condition_variable Changed;
    bool Queued = false;
    bool Busy = false;
    bool Stop = false;
    std::exception_ptr Error;
    std::atomic<bool> Failed { false };
    std::thread Worker;
};

TZoomStream::TZoomStream(TTargetFor targetFor, TOutputFor outputFor, int threads)
    : FTargetFor(std::move(targetFor))
    , FOutputFor(std::move(outputFor))
    , FThreads(threads)
{
}

TZoomStream::~TZoomStream() = default;

void TZoomStream::Begin(int width, int height)
{
    if (FState)
        throw EError(KOutOfOrder);
    const TSize target = FTargetFor(width, height);
    FState = std::make_unique<TState>(width, height, target, FOutputFor, FThreads);
}

void TZoomStream::Row(int y, const std::uint8_t* bgr)
{
    if (!FState)
        throw EError(KOutOfOrder);
    if (FState->Feed.Arrives(y))
        FState->Accept(y, bgr);
}

bool TZoomStream::Wants(int y) const
{
    if (!FState)
        return true;
    return FState->Feed.Reads(y);
}

void TZoomStream::Finish()
{
    if (!FState)
        throw EError(KOutOfOrder);
    std::unique_ptr<TState> state = std::move(FState);
    if (state->Worker.joinable()) {
        state->Drain();
        state->StopWorker();
    }
    state->Feed.CheckComplete();
}

// What every band shares: the plan, the kernels and the caller's output,
// whose rows the bands write side by side (no two bands write one row).
struct TZoomBands::TShared {
    TShared(
        int sourceWidth, int sourceHeight, TSize target, const TZoomStream::TOutputFor& outputFor)
        : Plan(MakePlan(sourceWidth, sourceHeight, target.Width, target.Height))
        , Kernels(ChooseKernels(Plan))
        , Output(outputFor(target))
    {
        CheckOutput(Output, target);
    }
    const TPlan Plan;
    const TKernels Kernels;
    const TImageSpan Output;
};

struct TZoomBand::TState {
    TState(const TZoomBands::TShared& shared, int firstOutput, int lastOutput)
        : Shared(shared)
        , Feed(shared.Plan, shared.Kernels, shared.Output, firstOutput, lastOutput)
    {
    }
    const TZoomBands::TShared& Shared;
    TRowFeed Feed;
};

TZoomBands::TZoomBands(
    int sourceWidth, int sourceHeight, TSize target, const TZoomStream::TOutputFor& outputFor)
    : FShared(std::make_unique<TShared>(sourceWidth, sourceHeight, target, outputFor))
{
}

TZoomBands::~TZoomBands() = default;

TZoomBand TZoomBands::Band(int firstOutput, int lastOutput) const
{
    if (firstOutput < 0 || firstOutput >= lastOutput || lastOutput > FShared->Plan.Height)
        throw std::invalid_argument("not a band of output rows");
    return TZoomBand(std::make_unique<TZoomBand::TState>(*FShared, firstOutput, lastOutput));
}

TZoomBand::TZoomBand(std::unique_ptr<TState> state)
    : FState(std::move(state))
{
}

TZoomBand::TZoomBand(TZoomBand&&) noexcept = default;
TZoomBand::~TZoomBand() = default;

int TZoomBand::FirstSourceRow() const
{
    return FState->Feed.FirstSource;
}

int TZoomBand::LastSourceRow() const
{
    return FState->Feed.LastSource;
}

void TZoomBand::Begin(int width, int height)
{
    const TPlan& plan = FState->Shared.Plan;
    if (width != plan.SourceWidth || height != plan.SourceHeight)
        throw EError(KOutOfOrder);
}

void TZoomBand::Row(int y, const std::uint8_t* bgr)
{
    if (FState->Feed.Arrives(y))
        FState->Feed.Consume(y, bgr);
}

bool TZoomBand::Wants(int y) const
{
    return FState->Feed.Reads(y);
}

void TZoomBand::Finish()
{
    FState->Feed.CheckComplete();
}

} // namespace lumivane
