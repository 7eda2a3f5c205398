#include "NaturalZoom.h"

#include "Error.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMIVANE_ZOOM_AVX2 1
#endif

// How the fast form stays byte-identical to the plain one (every output pixel
// on its own, 16 taps, acc = acc + sample * WX * WY): the product sample * WX
// of a source row and an output column does not depend on the output row, so
// it is computed once per source row ("horizontal products"); each output
// pixel then adds product * WY over the row taps (outer) and the column taps
// (inner), which is the very same sequence of roundings. Four output columns
// sit side by side in a product row, so one AVX2 lane (or one scalar
// operation) does exactly what the plain form does for its column.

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

constexpr int Lanes = 4; // output columns side by side in a product row
constexpr int Taps = 4;
constexpr int Channels = 3;
constexpr int GroupSize = Taps * Channels * Lanes; // doubles per group of columns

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
    std::vector<std::int32_t>
        WordOffset; // the same, moved left where 4 bytes would pass the row end
    std::vector<std::int32_t> WordShift; // bits from WordOffset to ColumnOffset: 0 or 8
    std::vector<double> ColumnWeight; // [group][tap][lane] WX; 0 past the last column
    std::vector<std::int32_t> RowSample; // [output row][tap]
    std::vector<double> RowWeight; // [output row][tap] WY
    std::vector<int> LastSample; // [output row] its highest sample row
    std::vector<std::uint8_t> Wanted; // [source row] read by some output row
};

// A 0 side makes a step ratio a division by zero (0 / 0 for an empty
// picture); an empty picture with a proper target has no pixel to read.
void CheckSizes(int sourceWidth, int sourceHeight, int width, int height)
{
    if (width == 0 || height == 0 || sourceWidth <= 0 || sourceHeight <= 0)
        throw EZeroDivide();
    CheckPictureSize(width, height);
}

TPlan MakePlan(int sourceWidth, int sourceHeight, int width, int height)
{
    CheckSizes(sourceWidth, sourceHeight, width, height);
    TPlan plan;
    plan.SourceWidth = sourceWidth;
    plan.SourceHeight = sourceHeight;
    plan.Width = width;
    plan.Height = height;
    plan.Groups = (width + Lanes - 1) / Lanes;
    const double rx = static_cast<double>(sourceWidth) / width;
    const double ry = static_cast<double>(sourceHeight) / height;

    const std::size_t columnEntries = static_cast<std::size_t>(plan.Groups) * Taps * Lanes;
    plan.ColumnOffset.assign(columnEntries, 0);
    plan.WordOffset.assign(columnEntries, 0);
    plan.WordShift.assign(columnEntries, 0);
    plan.ColumnWeight.assign(columnEntries, 0.0);
    const std::int32_t lastWord = 3 * sourceWidth - 4;
    for (int j = 0; j < width; ++j) {
        const double cx = j * rx;
        // J x RX stays below SW for every size up to the largest picture;
        // the min only makes it plain that no tap reads past the row.
        const int x0 = std::min(static_cast<int>(cx), sourceWidth - 1);
        for (int t = 0; t < Taps; ++t) {
            const int l = x0 - 1 + t;
            const int sx = (0 <= l && l <= sourceWidth - 1) ? l : x0;
            const std::size_t at
                = (static_cast<std::size_t>(j / Lanes) * Taps + t) * Lanes + j % Lanes;
            plan.ColumnOffset[at] = 3 * sx;
            plan.WordOffset[at] = std::max(0, std::min(3 * sx, lastWord));
            plan.WordShift[at] = 8 * (3 * sx - plan.WordOffset[at]);
            plan.ColumnWeight[at] = Kernel(std::fabs(cx - l));
        }
    }

    plan.RowSample.resize(static_cast<std::size_t>(height) * Taps);
    plan.RowWeight.resize(static_cast<std::size_t>(height) * Taps);
    plan.LastSample.resize(height);
    plan.Wanted.assign(sourceHeight, 0);
    for (int i = 0; i < height; ++i) {
        const double cy = i * ry;
        const int y0 = std::min(static_cast<int>(cy), sourceHeight - 1);
        int last = 0;
        for (int t = 0; t < Taps; ++t) {
            const int k = y0 - 1 + t;
            const int sy = (0 <= k && k <= sourceHeight - 1) ? k : y0;
            plan.RowSample[static_cast<std::size_t>(i) * Taps + t] = sy;
            plan.RowWeight[static_cast<std::size_t>(i) * Taps + t] = Kernel(std::fabs(cy - k));
            plan.Wanted[sy] = 1;
            last = std::max(last, sy);
        }
        plan.LastSample[i] = last;
    }
    return plan;
}

// The products of the source rows the current output row reads. Its
// samples lie within four consecutive rows, so slot row % 4 never holds
// two of them.
class TProductRing {
public:
    explicit TProductRing(const TPlan& plan)
        : FSlotSize(static_cast<std::size_t>(plan.Groups) * GroupSize)
        , FData(4 * FSlotSize)
    {
    }
    double* Slot(int row) { return FData.data() + static_cast<std::size_t>(row & 3) * FSlotSize; }
    bool Holds(int row) const { return FStored[row & 3] == row; }
    void MarkStored(int row) { FStored[row & 3] = row; }

private:
    std::size_t FSlotSize;
    std::vector<double> FData;
    int FStored[4] = { -1, -1, -1, -1 };
};

// products[group][tap][channel][lane] = sample * WX
void ProductsPortable(const TPlan& plan, const std::uint8_t* source, double* products)
{
    const std::int32_t* offset = plan.ColumnOffset.data();
    const double* weight = plan.ColumnWeight.data();
    for (int n = plan.Groups * Taps; n > 0; --n) {
        for (int c = 0; c < Channels; ++c)
            for (int lane = 0; lane < Lanes; ++lane)
                products[c * Lanes + lane] = source[offset[lane] + c] * weight[lane];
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
        double sum[Channels][Lanes] = {};
        for (int t = 0; t < Taps; ++t) {
            const double* p = rows[t] + static_cast<std::size_t>(g) * GroupSize;
            for (int u = 0; u < Taps; ++u, p += Channels * Lanes)
                for (int c = 0; c < Channels; ++c)
                    for (int lane = 0; lane < Lanes; ++lane)
                        sum[c][lane] = sum[c][lane] + p[c * Lanes + lane] * weights[t];
        }
        const int count = std::min(Lanes, plan.Width - g * Lanes);
        for (int lane = 0; lane < count; ++lane)
            for (int c = 0; c < Channels; ++c)
                out[3 * (g * Lanes + lane) + c] = ClampDouble(sum[c][lane]);
    }
}

#if LUMIVANE_ZOOM_AVX2
// Four bytes at once from each sample: blue, green and red of one pixel in
// one load (moved left by a byte at the row end, and shifted back).
__attribute__((target("avx2"))) void ProductsAvx2(
    const TPlan& plan, const std::uint8_t* source, double* products)
{
    const std::int32_t* offset = plan.WordOffset.data();
    const std::int32_t* shift = plan.WordShift.data();
    const double* weight = plan.ColumnWeight.data();
    const __m128i low = _mm_set1_epi32(0xFF);
    auto word = [source](std::int32_t at) {
        std::int32_t value;
        std::memcpy(&value, source + at, sizeof value);
        return value;
    };
    for (int n = plan.Groups * Taps; n > 0; --n) {
        __m128i words
            = _mm_setr_epi32(word(offset[0]), word(offset[1]), word(offset[2]), word(offset[3]));
        words = _mm_srlv_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(shift)));
        const __m256d w = _mm256_loadu_pd(weight);
        const __m256d blue = _mm256_cvtepi32_pd(_mm_and_si128(words, low));
        const __m256d green = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(words, 8), low));
        const __m256d red = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(words, 16), low));
        _mm256_storeu_pd(products, _mm256_mul_pd(blue, w));
        _mm256_storeu_pd(products + Lanes, _mm256_mul_pd(green, w));
        _mm256_storeu_pd(products + 2 * Lanes, _mm256_mul_pd(red, w));
        offset += Lanes;
        shift += Lanes;
        weight += Lanes;
        products += Channels * Lanes;
    }
}

__attribute__((target("avx2"), always_inline)) inline void AccumulateAvx2(
    const double* p, __m256d w, __m256d& blue, __m256d& green, __m256d& red)
{
    for (int u = 0; u < Taps; ++u, p += Channels * Lanes) {
        blue = _mm256_add_pd(blue, _mm256_mul_pd(_mm256_loadu_pd(p), w));
        green = _mm256_add_pd(green, _mm256_mul_pd(_mm256_loadu_pd(p + Lanes), w));
        red = _mm256_add_pd(red, _mm256_mul_pd(_mm256_loadu_pd(p + 2 * Lanes), w));
    }
}

__attribute__((target("avx2"), always_inline)) inline __m128i ClampAvx2(__m256d sum)
{
    const __m256d rounded = _mm256_round_pd(sum, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d clamped
        = _mm256_min_pd(_mm256_max_pd(rounded, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    return _mm256_cvtpd_epi32(clamped);
}

__attribute__((target("avx2"))) void OutputRowAvx2(
    const TPlan& plan, const double* const* rows, const double* weights, std::uint8_t* out)
{
    const __m256d w0 = _mm256_set1_pd(weights[0]);
    const __m256d w1 = _mm256_set1_pd(weights[1]);
    const __m256d w2 = _mm256_set1_pd(weights[2]);
    const __m256d w3 = _mm256_set1_pd(weights[3]);
    // Blue 0..3, green 0..3, red 0..3 to blue, green, red per pixel.
    const __m128i interleave = _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    for (int g = 0; g < plan.Groups; ++g) {
        const std::size_t at = static_cast<std::size_t>(g) * GroupSize;
        __m256d blue = _mm256_setzero_pd();
        __m256d green = _mm256_setzero_pd();
        __m256d red = _mm256_setzero_pd();
        AccumulateAvx2(rows[0] + at, w0, blue, green, red);
        AccumulateAvx2(rows[1] + at, w1, blue, green, red);
        AccumulateAvx2(rows[2] + at, w2, blue, green, red);
        AccumulateAvx2(rows[3] + at, w3, blue, green, red);
        const __m128i blueGreen = _mm_packs_epi32(ClampAvx2(blue), ClampAvx2(green));
        const __m128i redRed = _mm_packs_epi32(ClampAvx2(red), _mm_setzero_si128());
        const __m128i pixels = _mm_shuffle_epi8(_mm_packus_epi16(blueGreen, redRed), interleave);
        std::uint8_t bytes[16];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), pixels);
        const int count = std::min(Lanes, plan.Width - g * Lanes);
        std::memcpy(out + 3 * g * Lanes, bytes, 3 * count);
    }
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
};

TKernels ChooseKernels(const TPlan& plan)
{
    TKernels kernels;
#if LUMIVANE_ZOOM_AVX2
    if (ZoomUsesAvx2()) {
        // A row narrower than 4 bytes has no room for the word loads.
        if (plan.SourceWidth >= 2)
            kernels.Products = ProductsAvx2;
        kernels.OutputRow = OutputRowAvx2;
    }
#else
    (void)plan;
#endif
    return kernels;
}

// Computes what output row i needs and then the row itself; fetch(y)
// gives source row y.
template <class TFetch>
void ZoomRow(const TPlan& plan, const TKernels& kernels, TProductRing& ring, int i,
    const TFetch& fetch, std::uint8_t* out)
{
    const double* rows[Taps];
    for (int t = 0; t < Taps; ++t) {
        const int sy = plan.RowSample[static_cast<std::size_t>(i) * Taps + t];
        if (!ring.Holds(sy)) {
            kernels.Products(plan, fetch(sy), ring.Slot(sy));
            ring.MarkStored(sy);
        }
        rows[t] = ring.Slot(sy);
    }
    kernels.OutputRow(plan, rows, &plan.RowWeight[static_cast<std::size_t>(i) * Taps], out);
}

int ThreadCount(int threads)
{
    if (threads > 0)
        return threads;
    return std::max(1u, std::thread::hardware_concurrency());
}

// Runs band(first, last) over `bands` consecutive slices of [0, rows),
// the first on the calling thread; every worker is joined before it
// returns, and the first failure is passed on.
template <class TBand> void RunBands(int bands, int rows, const TBand& band)
{
    std::vector<std::exception_ptr> errors(bands);
    auto run = [&](int k) {
        try {
            band(static_cast<int>(static_cast<long long>(rows) * k / bands),
                static_cast<int>(static_cast<long long>(rows) * (k + 1) / bands));
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    struct TJoinAll {
        std::vector<std::thread>& Workers;
        ~TJoinAll()
        {
            for (auto& worker : Workers)
                worker.join();
        }
    };
    {
        TJoinAll joinAll { workers };
        workers.reserve(bands - 1);
        for (int k = 1; k < bands; ++k)
            workers.emplace_back(run, k);
        run(0);
    }
    for (const auto& error : errors)
        if (error)
            std::rethrow_exception(error);
}

const char* const KRowsMissing = "画像のデータが足りません";
const char* const KOutOfOrder = "画像の読み込み手順が正しくありません";

} // namespace

bool SetZoomAvx2Allowed(bool allowed)
{
    return GAvx2Allowed.exchange(allowed);
}

bool ZoomUsesAvx2()
{
    return GAvx2Allowed.load(std::memory_order_relaxed) && CpuHasAvx2();
}

TBitmap24 ZoomGraphic(const TImageView& source, int width, int height, int threads)
{
    const TPlan plan = MakePlan(source.Width, source.Height, width, height);
    const TKernels kernels = ChooseKernels(plan);
    TBitmap24 output(width, height);

    // Each band recomputes the products of the few rows it shares with its
    // neighbours, so a band below about 4 rows or 4096 pixels is not worth a thread.
    const long long pixels = static_cast<long long>(width) * height;
    const int bands = static_cast<int>(std::min<long long>(
        { ThreadCount(threads), std::max(1, height / 4), std::max(1LL, pixels / 4096) }));
    auto fetch = [&source](int y) { return source.Row(y); };
    RunBands(bands, height, [&](int first, int last) {
        TProductRing ring(plan);
        for (int i = first; i < last; ++i)
            ZoomRow(plan, kernels, ring, i, fetch, output.Row(i));
    });
    return output;
}

// The decoder's thread hands batches of copied rows to one worker, which
// computes their products and every output row they complete while the
// decoder goes on; two batches take turns. With one thread the rows are
// resampled inline as they arrive.
struct TZoomStream::TState {
    TState(int sourceWidth, int sourceHeight, TSize target, int threads)
        : Plan(MakePlan(sourceWidth, sourceHeight, target.Width, target.Height))
        , Kernels(ChooseKernels(Plan))
        , Output(target.Width, target.Height)
        , Ring(Plan)
        , RowBytes(static_cast<std::size_t>(sourceWidth) * 3)
    {
        if (ThreadCount(threads) < 2)
            return;
        // Small enough that the last batch, resampled after the decoder has
        // finished, is a small part of the work; large enough that handing
        // over costs nothing.
        BatchRows = std::clamp(
            std::min(static_cast<int>((1 << 20) / RowBytes), sourceHeight / 32), 4, 64);
        for (auto& batch : Batches) {
            batch.Bytes.resize(static_cast<std::size_t>(BatchRows) * RowBytes);
            batch.Rows.resize(BatchRows);
        }
        Worker = std::thread(&TState::Work, this);
    }

    ~TState() { StopWorker(); }

    struct TBatch {
        std::vector<std::uint8_t> Bytes;
        std::vector<int> Rows;
        int Count = 0;
    };

    // Products of source row y, then every output row it completes.
    void Consume(int y, const std::uint8_t* bgr)
    {
        Kernels.Products(Plan, bgr, Ring.Slot(y));
        Ring.MarkStored(y);
        auto fetch
            = [](int) -> const std::uint8_t* { return nullptr; }; // every sample row is in the ring
        while (NextOutput < Plan.Height && Plan.LastSample[NextOutput] <= y) {
            ZoomRow(Plan, Kernels, Ring, NextOutput, fetch, Output.Row(NextOutput));
            ++NextOutput;
        }
    }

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
    TBitmap24 Output;
    TProductRing Ring;
    const std::size_t RowBytes;
    int NextSource = 0; // the decoder's side: the next row it may deliver
    int NextOutput = 0; // the resampling side: the next output row to compute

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

TZoomStream::TZoomStream(TTargetFor targetFor, int threads)
    : FTargetFor(std::move(targetFor))
    , FThreads(threads)
{
}

TZoomStream::~TZoomStream() = default;

void TZoomStream::Begin(int width, int height)
{
    if (FState)
        throw EError(KOutOfOrder);
    const TSize target = FTargetFor(width, height);
    FState = std::make_unique<TState>(width, height, target, FThreads);
}

void TZoomStream::Row(int y, const std::uint8_t* bgr)
{
    if (!FState || y < FState->NextSource || y >= FState->Plan.SourceHeight)
        throw EError(KOutOfOrder);
    TState& state = *FState;
    for (int skipped = state.NextSource; skipped < y; ++skipped)
        if (state.Plan.Wanted[skipped])
            throw EError(KRowsMissing);
    state.NextSource = y + 1;
    if (state.Plan.Wanted[y])
        state.Accept(y, bgr);
}

bool TZoomStream::Wants(int y) const
{
    if (!FState)
        return true;
    return y >= 0 && y < FState->Plan.SourceHeight && FState->Plan.Wanted[y] != 0;
}

TBitmap24 TZoomStream::Finish()
{
    if (!FState)
        throw EError(KOutOfOrder);
    std::unique_ptr<TState> state = std::move(FState);
    if (state->Worker.joinable()) {
        state->Drain();
        state->StopWorker();
    }
    for (int y = state->NextSource; y < state->Plan.SourceHeight; ++y)
        if (state->Plan.Wanted[y])
            throw EError(KRowsMissing);
    return std::move(state->Output);
}

} // namespace lumivane
