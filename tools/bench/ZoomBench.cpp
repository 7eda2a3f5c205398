// The fast resampler against its plain form on generated pictures of the
// sizes a frame meets: a 24-megapixel photo reduced to the largest frame and
// a small picture enlarged to it.

#include "ImageCompare.h"
#include "NaturalZoom.h"
#include "ZoomOracle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace lumivane::bench {
namespace {

// Median wall time in milliseconds of each job, the jobs taking turns so
// that a busy moment of the machine falls on all of them alike. Each result
// is dropped before the next job runs, so every job finds the allocator as a
// long-running frame does and none pays for fresh pages the others do not.
template <class... TJob> std::vector<double> MedianTimes(int runs, const TJob&... jobs)
{
    std::vector<std::vector<double>> times(sizeof...(jobs));
    for (int run = 0; run < runs; ++run) {
        // The comma fold runs the jobs left to right, so k follows the argument order and times[k]
        // holds the samples of the k-th job.
        std::size_t k = 0;
        (
            [&] {
                const auto start = std::chrono::steady_clock::now();
                {
                    // The inner scope destroys the bitmap before the clock is read again, so each
                    // sample includes freeing the result as well as making it.
                    const TBitmap24 result = jobs();
                }
                const auto stop = std::chrono::steady_clock::now();
                times[k++].push_back(
                    std::chrono::duration<double, std::milli>(stop - start).count());
            }(),
            ...);
    }
    std::vector<double> medians;
    for (auto& t : times) {
        std::sort(t.begin(), t.end());
        // Needs at least one run, or t is empty here. Seven runs take index 3, the true middle; an
        // even count takes the upper of the two middle values, so four runs take index 2.
        medians.push_back(t[t.size() / 2]);
    }
    return medians;
}

bool SameBytes(const TBitmap24& a, const TBitmap24& b)
{
    return !test::FirstDifference(a, b);
}

// Feeds the view to a TZoomStream row by row from the top, as a decoder would, leaving out rows
// the stream does not want. The size callback ignores the source size, since the target is already
// fixed.
TBitmap24 StreamZoom(const TImageView& view, int width, int height, int threads)
{
    // Declared before the stream, which writes through a span of it, so that it outlives the
    // stream.
    TBitmap24 output(width, height);
    TZoomStream stream(
        [&](int, int) {
            return TSize { width, height };
        },
        [&](TSize) { return output.Span(); }, threads);
    stream.Begin(view.Width, view.Height);
    for (int y = 0; y < view.Height; ++y)
        if (stream.Wants(y))
            stream.Row(y, view.Row(y));
    // Has to come before the output is used: with two threads, rows may still be in work on the
    // other one.
    stream.Finish();
    return output;
}

void Measure(int sourceWidth, int sourceHeight, int width, int height, double target, int runs)
{
    TBitmap24 picture(sourceWidth, sourceHeight);
    // A fixed seed gives the same pixels in every run of the program, so timings compare like with
    // like. The unsigned arithmetic wraps at 32 bits, and the top byte becomes the sample.
    std::uint32_t state = 12345;
    for (int y = 0; y < sourceHeight; ++y)
        for (int x = 0; x < sourceWidth * 3; ++x) {
            state = state * 1664525u + 1013904223u;
            picture.Row(y)[x] = static_cast<std::uint8_t>(state >> 24);
        }
    const TImageView view = picture.View();

    auto plain = [&] { return oracle::PlainZoom(view, width, height); };
    auto fast = [&] { return ZoomGraphic(view, width, height, 1); };
    // Lowers the allowed code for one call and then puts the previous setting back, because the
    // jobs take turns and the next one must not inherit the limit.
    auto narrower = [&](TZoomCode code) {
        const TZoomCode was = SetZoomCodeAllowed(code);
        TBitmap24 result = ZoomGraphic(view, width, height, 1);
        SetZoomCodeAllowed(was);
        return result;
    };
    auto avx2 = [&] { return narrower(TZoomCode::Avx2); };
    auto portable = [&] { return narrower(TZoomCode::Portable); };
    auto all = [&] { return ZoomGraphic(view, width, height, 0); };
    auto streamed = [&] { return StreamZoom(view, width, height, 1); };
    auto streamedAside = [&] { return StreamZoom(view, width, height, 2); };

    // Checked before any timing, with the plain form as reference. A mismatch ends the chain early
    // and is only reported in the last printed line; the timings still run.
    const TBitmap24 expected = plain();
    const bool same = SameBytes(expected, fast()) && SameBytes(expected, avx2())
        && SameBytes(expected, portable()) && SameBytes(expected, all())
        && SameBytes(expected, streamed()) && SameBytes(expected, streamedAside());
    // The argument order fixes the indices used below: times[0] is the plain form, which every
    // ratio divides by, and times[6] the stream with two threads.
    const auto times = MedianTimes(runs, plain, fast, avx2, portable, all, streamed, streamedAside);

    std::printf("%dx%d -> %dx%d (median of %d)\n", sourceWidth, sourceHeight, width, height, runs);
    std::printf("  plain form                   %8.1f ms\n", times[0]);
    // Indexed by the numeric value of ZoomCodeInUse(), so the order has to match that enumeration.
    const char* names[] = { "SSE2", "AVX2", "AVX-512" };
    std::printf("  fast, 1 thread (%-7s)    %8.1f ms  ratio %.3f (target <= %.2f)\n",
        names[static_cast<int>(ZoomCodeInUse())], times[1], times[1] / times[0], target);
    std::printf(
        "  fast, 1 thread, AVX2 at most %8.1f ms  ratio %.3f\n", times[2], times[2] / times[0]);
    std::printf(
        "  fast, 1 thread, portable     %8.1f ms  ratio %.3f\n", times[3], times[3] / times[0]);
    // hardware_concurrency() may return 0 when the count is unknown; one is printed then.
    std::printf("  fast, %2u threads             %8.1f ms  ratio %.3f\n",
        std::max(1u, std::thread::hardware_concurrency()), times[4], times[4] / times[0]);
    std::printf(
        "  stream fed by rows, 1 thread %8.1f ms  ratio %.3f\n", times[5], times[5] / times[0]);
    std::printf("  stream, resampling on a worker %6.1f ms  ratio %.3f (no decoder: the feeder "
                "only copies rows)\n",
        times[6], times[6] / times[0]);
    std::printf("  every output byte-identical: %s\n", same ? "yes" : "NO");
}

} // namespace

int ZoomBench(int argc, char** argv)
{
    (void)argv;
    if (argc != 0) {
        std::fprintf(stderr, "usage: lumivane-bench zoom\n");
        return 2;
    }
    const char* runsText = std::getenv("LUMIVANE_BENCH_RUNS");
    // Unset means 7 runs. Text that is not a number reads as 0 and is raised to 1, which keeps the
    // median's samples from being empty.
    const int runs = std::max(1, runsText ? std::atoi(runsText) : 7);
    // Both targets keep the source's proportions at width 1040: 4000 * 1040 / 6000 is 693.3, cut
    // to 693, and 600 * 1040 / 800 is exactly 780.
    Measure(6000, 4000, 1040, 693, 0.22, runs);
    Measure(800, 600, 1040, 780, 0.14, runs);
    return 0;
}

} // namespace lumivane::bench
