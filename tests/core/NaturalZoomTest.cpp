#include "NaturalZoom.h"

#include "Error.h"
#include "TestData.h"
#include "ZoomOracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lumivane {
namespace {

using test::SameImage;

// A generated picture, held once top-down and once bottom-up (negative
// stride) with padded rows, so a view's stride is never just width * 3.
struct TTestPicture {
    std::vector<std::uint8_t> TopDown;
    std::vector<std::uint8_t> BottomUp;
    TImageView View;
    TImageView BottomUpView;
};

enum class TContent {
    // Bytes are 0, 255 or anything in between, so hard edges make the sums
    // overshoot and the clamping is exercised everywhere.
    Noise,
    // Pairs of black and white columns (rows). Where a column maps halfway
    // between two (weights -1/8, 5/8, 5/8, -1/8, all exact) onto black,
    // black, white, white, the horizontal sum is exactly 127.5; the inexact
    // weights of the other direction then leave it a hair above or below,
    // depending on every rounding on the way, so any change in the order of
    // the operations shows in the bytes.
    ColumnPairs,
    RowPairs,
};

TTestPicture MakePicture(
    int width, int height, std::uint32_t seed, TContent content = TContent::Noise)
{
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 3 + 5;
    TTestPicture picture;
    picture.TopDown.resize(stride * height);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) {
            const auto pick = random();
            std::uint8_t& byte = picture.TopDown[y * stride + x];
            switch (content) {
            case TContent::Noise:
                byte = static_cast<std::uint8_t>(pick % 4 == 0 ? 0
                        : pick % 4 == 1                        ? 255
                                                               : (pick >> 8));
                break;
            case TContent::ColumnPairs:
                byte = x / 3 / 2 % 2 != 0 ? 255 : 0;
                break;
            case TContent::RowPairs:
                byte = y / 2 % 2 != 0 ? 255 : 0;
                break;
            }
        }
    picture.BottomUp.resize(picture.TopDown.size());
    for (int y = 0; y < height; ++y)
        std::memcpy(
            &picture.BottomUp[(height - 1 - y) * stride], &picture.TopDown[y * stride], stride);
    picture.View = { picture.TopDown.data(), stride, width, height };
    picture.BottomUpView
        = { picture.BottomUp.data() + (height - 1) * stride, -stride, width, height };
    return picture;
}

// The output of a stream: a new bitmap in `into`, of the size chosen.
TZoomStream::TOutputFor NewBitmap(TBitmap24& into)
{
    return [&into](TSize size) {
        into = TBitmap24(size.Width, size.Height);
        return into.Span();
    };
}

enum class TFeed {
    EveryRow,
    GarbageWhereUnwanted, // rows the stream does not want carry other bytes
    SkipUnwanted, // rows the stream does not want are left out
};

// Feeds the picture as a decoder does: each row from one scratch buffer
// that is overwritten right after the call.
TBitmap24 ZoomByStream(const TImageView& view, int width, int height, int threads, TFeed feed)
{
    TBitmap24 output;
    TZoomStream stream(
        [&](int, int) {
            return TSize { width, height };
        },
        NewBitmap(output), threads);
    stream.Begin(view.Width, view.Height);
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(view.Width) * 3);
    for (int y = 0; y < view.Height; ++y) {
        const bool wanted = stream.Wants(y);
        if (!wanted && feed == TFeed::SkipUnwanted)
            continue;
        if (!wanted && feed == TFeed::GarbageWhereUnwanted)
            std::fill(scratch.begin(), scratch.end(), static_cast<std::uint8_t>(37 * y + 11));
        else
            std::memcpy(scratch.data(), view.Row(y), scratch.size());
        stream.Row(y, scratch.data());
        std::fill(scratch.begin(), scratch.end(), std::uint8_t { 0xA5 });
    }
    stream.Finish();
    return output;
}

TEST(ZoomKernel, CubicConvolutionWithMinusOne)
{
    const struct {
        double T, Expected;
    } cases[] = {
        { 0.0, 1.0 },
        { 0.25, 0.890625 },
        { 0.5, 0.625 },
        { 0.75, 0.296875 },
        { 1.0, 0.0 },
        { 1.25, -0.140625 },
        { 1.5, -0.125 },
        { 1.75, -0.046875 },
        { 2.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Kernel(c.T), c.Expected) << "t = " << c.T;
}

TEST(ZoomClampByte, RoundsTiesToEvenAndClamps)
{
    const struct {
        long double Value;
        int Expected;
    } cases[] = {
        { 0.5L, 0 },
        { 1.5L, 2 },
        { 2.5L, 2 },
        { 254.5L, 254 },
        { 253.5L, 254 },
        { 0.49999999L, 0 },
        { 0.50000001L, 1 },
        { 127.2L, 127 },
        { 127.7L, 128 },
        { -3.0L, 0 },
        { -0.4L, 0 },
        { -0.6L, 0 },
        { 0.0L, 0 },
        { 255.0L, 255 },
        { 255.4L, 255 },
        { 255.5L, 255 },
        { 300.0L, 255 },
        { 1e30L, 255 },
        { -1e30L, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClampByte(c.Value), c.Expected) << "value = " << static_cast<double>(c.Value);
}

// Column 5 of 8 maps to 2.5 in a 4-pixel row: its tap at +2 lies past the
// row and reads column 2, not the last one, so the value is
// 0.625 * 200 = 125 where reading the edge pixel would give 100.
TEST(ZoomGraphicTest, TapPastTheEdgeReadsTheBaseColumn)
{
    const std::uint8_t row[] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 200, 200 };
    const TImageView view { row, sizeof row, 4, 1 };
    const TBitmap24 output = ZoomGraphic(view, 8, 1, 1);
    EXPECT_EQ(output.Row(0)[15], 125); // column 5, blue
    EXPECT_TRUE(SameImage(output, oracle::PlainZoom(view, 8, 1)));
}

TEST(ZoomGraphicTest, SameSizeGivesTheSource)
{
    const TTestPicture picture = MakePicture(37, 23, 5);
    const TBitmap24 output = ZoomGraphic(picture.View, 37, 23);
    for (int y = 0; y < 23; ++y)
        EXPECT_EQ(std::memcmp(output.Row(y), picture.View.Row(y), std::size_t { 37 } * 3), 0)
            << "row " << y;
}

TEST(ZoomGraphicTest, OnePixelEnlargedIsUniform)
{
    const std::uint8_t pixel[] = { 12, 200, 99 };
    const TBitmap24 output = ZoomGraphic({ pixel, 3, 1, 1 }, 31, 17);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 31; ++x)
            ASSERT_EQ(std::memcmp(output.Row(y) + std::ptrdiff_t { 3 } * x, pixel, 3), 0)
                << x << ", " << y;
}

TEST(ZoomGraphicTest, ZeroTargetOrEmptySourceIsAZeroDivide)
{
    const std::uint8_t pixels[4 * 4 * 3] = {};
    const struct {
        int SourceWidth, SourceHeight, Width, Height;
    } cases[] = {
        { 4, 4, 0, 3 },
        { 4, 4, 3, 0 },
        { 4, 4, 0, 0 },
        { 0, 0, 3, 3 },
        { 0, 4, 3, 3 },
        { 4, 0, 3, 3 },
        { 0, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        const TImageView view { c.SourceWidth * c.SourceHeight > 0 ? pixels : nullptr, 12,
            c.SourceWidth, c.SourceHeight };
        EXPECT_THROW(ZoomGraphic(view, c.Width, c.Height), EZeroDivide)
            << c.SourceWidth << "x" << c.SourceHeight << " to " << c.Width << "x" << c.Height;
        bool allocated = false;
        TZoomStream stream(
            [&](int, int) {
                return TSize { c.Width, c.Height };
            },
            [&](TSize) {
                allocated = true;
                return TImageSpan {};
            });
        EXPECT_THROW(stream.Begin(c.SourceWidth, c.SourceHeight), EZeroDivide);
        EXPECT_FALSE(allocated) << "refused before the output is asked for";
    }
}

TEST(ZoomGraphicTest, NegativeOrHugeTargetIsRefusedBeforeAllocating)
{
    const std::uint8_t pixel[3] = {};
    try {
        ZoomGraphic({ pixel, 3, 1, 1 }, -5, 3);
        FAIL() << "no exception";
    } catch (const EZeroDivide&) {
        FAIL() << "a zero divide";
    } catch (const EError&) {
    }
    EXPECT_THROW(ZoomGraphic({ pixel, 3, 1, 1 }, 40000, 40000), EError);
    EXPECT_THROW(ZoomGraphic({ pixel, 3, 1, 1 }, 2'000'000, 1), EError) << "far too wide";
}

struct TZoomCase {
    const char* Name;
    int SourceWidth, SourceHeight, Width, Height;
    TContent Content = TContent::Noise;
};

const TZoomCase ZoomCases[] = {
    { "OneToOne", 1, 1, 1, 1 },
    { "OnePixelEnlarged", 1, 1, 7, 5 },
    { "TwoByTwoEnlarged", 2, 2, 9, 9 },
    { "TwoByTwoToOne", 2, 2, 1, 1 },
    { "ThreeByThreeReduced", 3, 3, 2, 2 },
    { "Width1", 1, 9, 4, 13 },
    { "Width2", 2, 7, 5, 3 },
    { "Width3", 3, 5, 8, 8 },
    { "Width6", 6, 4, 13, 9 }, // the narrowest row that the vector code loads 16 bytes from
    { "Height1", 11, 1, 6, 4 },
    { "Height2", 9, 2, 17, 3 },
    { "Height3", 7, 3, 3, 10 },
    { "BaseAtSecondToLast", 5, 5, 4, 4 }, // 1.25 steps: column and row 3 map to 3.75
    { "Identity", 37, 23, 37, 23 },
    { "EnlargedHundredfold", 3, 2, 400, 300 },
    { "ReducedFiftyfold", 4000, 350, 80, 7 },
    { "Reduced", 997, 613, 123, 77 },
    { "OddRatio", 97, 61, 300, 199 },
    { "EnlargedLikeAPhoto", 640, 480, 1040, 780 },
    { "WideToTall", 300, 40, 45, 170 },
    // Halfway columns (rows) with sums at 127.5 before the other direction's
    // weights, inexact for these ratios; enlarged, and reduced by 4.5 and
    // about 6.8 so that no output row shares a source row.
    { "HalfwayColumns", 40, 7, 80, 23, TContent::ColumnPairs },
    { "HalfwayRows", 7, 40, 23, 80, TContent::RowPairs },
    { "HalfwayColumnsReduced", 900, 130, 200, 19, TContent::ColumnPairs },
    { "HalfwayRowsReduced", 130, 900, 19, 200, TContent::RowPairs },
};

void PrintTo(const TZoomCase& c, std::ostream* out)
{
    *out << c.Name << " " << c.SourceWidth << "x" << c.SourceHeight << " to " << c.Width << "x"
         << c.Height;
}

class ZoomAgainstOracle : public ::testing::TestWithParam<TZoomCase> { };

TEST_P(ZoomAgainstOracle, EveryPathGivesTheSameBytes)
{
    const TZoomCase& c = GetParam();
    const TTestPicture picture
        = MakePicture(c.SourceWidth, c.SourceHeight, 1000 + c.Width, c.Content);
    const TBitmap24 expected = oracle::PlainZoom(picture.View, c.Width, c.Height);

    for (const TZoomCode code : EveryZoomCode) {
        SCOPED_TRACE(ZoomCodeName(code));
        const TZoomCodeAllowed setting(code);
        for (const int threads : { 1, 2, 3, 7 }) {
            SCOPED_TRACE("ZoomGraphic with " + std::to_string(threads) + " threads");
            EXPECT_TRUE(SameImage(ZoomGraphic(picture.View, c.Width, c.Height, threads), expected));
            EXPECT_TRUE(
                SameImage(ZoomGraphic(picture.BottomUpView, c.Width, c.Height, threads), expected));
        }
        for (const int threads : { 1, 2 }) {
            for (const TFeed feed :
                { TFeed::EveryRow, TFeed::GarbageWhereUnwanted, TFeed::SkipUnwanted }) {
                SCOPED_TRACE("TZoomStream with " + std::to_string(threads) + " threads, feed "
                    + std::to_string(static_cast<int>(feed)));
                EXPECT_TRUE(
                    SameImage(ZoomByStream(picture.BottomUpView, c.Width, c.Height, threads, feed),
                        expected));
            }
        }
    }

    // Each output row reads at most four source rows, so a reduction
    // lets the decoder skip the rest.
    TBitmap24 output;
    TZoomStream stream([&](int, int) { return TSize { c.Width, c.Height }; }, NewBitmap(output));
    stream.Begin(c.SourceWidth, c.SourceHeight);
    int wanted = 0;
    for (int y = 0; y < c.SourceHeight; ++y)
        wanted += stream.Wants(y) ? 1 : 0;
    EXPECT_LE(wanted, 4 * c.Height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZoomAgainstOracle, ::testing::ValuesIn(ZoomCases),
    [](const auto& info) { return std::string(info.param.Name); });

// A caller's view into a larger buffer: rows padded by 7 bytes, top-down or
// bottom-up. Everything outside the view's rows must keep its bytes.
struct TCallerView {
    TCallerView(int width, int height, bool bottomUp)
        : Stride(static_cast<std::ptrdiff_t>(width) * 3 + 7)
        , Buffer(static_cast<std::size_t>(Stride) * height + 64, Fill)
    {
        std::uint8_t* top = Buffer.data() + 32 + (bottomUp ? (height - 1) * Stride : 0);
        Span = { top, bottomUp ? -Stride : Stride, width, height };
    }
    bool PaddingKept() const
    {
        for (std::size_t at = 0; at < Buffer.size(); ++at) {
            const std::ptrdiff_t inRows = static_cast<std::ptrdiff_t>(at) - 32;
            const bool inside = inRows >= 0 && inRows < Stride * Span.Height
                && inRows % Stride < static_cast<std::ptrdiff_t>(Span.Width) * 3;
            if (!inside && Buffer[at] != Fill)
                return false;
        }
        return true;
    }
    TBitmap24 Copy() const
    {
        TBitmap24 copy(Span.Width, Span.Height);
        for (int y = 0; y < Span.Height; ++y)
            std::memcpy(copy.Row(y), Span.Row(y), static_cast<std::size_t>(Span.Width) * 3);
        return copy;
    }

    static constexpr std::uint8_t Fill = 0xEE;
    std::ptrdiff_t Stride;
    std::vector<std::uint8_t> Buffer;
    TImageSpan Span;
};

TEST(ZoomGraphicTest, WritesOnlyTheRowsOfTheCallersView)
{
    const struct {
        int SourceWidth, SourceHeight, Width, Height;
    } cases[] = { { 997, 613, 123, 77 }, { 3, 2, 45, 31 }, { 50, 40, 5, 300 } };
    for (const auto& c : cases) {
        const TTestPicture picture = MakePicture(c.SourceWidth, c.SourceHeight, 5);
        const TBitmap24 expected = oracle::PlainZoom(picture.View, c.Width, c.Height);
        for (const bool bottomUp : { false, true }) {
            SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height)
                + (bottomUp ? " bottom-up" : " top-down"));
            for (const int threads : { 1, 3 }) {
                TCallerView view(c.Width, c.Height, bottomUp);
                ZoomGraphic(picture.View, view.Span, threads);
                EXPECT_TRUE(SameImage(view.Copy(), expected)) << threads << " threads";
                EXPECT_TRUE(view.PaddingKept()) << threads << " threads";
            }
            for (const int threads : { 1, 2 }) {
                TCallerView view(c.Width, c.Height, bottomUp);
                TZoomStream stream(
                    [&](int, int) {
                        return TSize { c.Width, c.Height };
                    },
                    [&](TSize) { return view.Span; }, threads);
                stream.Begin(c.SourceWidth, c.SourceHeight);
                for (int y = 0; y < c.SourceHeight; ++y)
                    stream.Row(y, picture.View.Row(y));
                stream.Finish();
                EXPECT_TRUE(SameImage(view.Copy(), expected)) << "stream, " << threads;
                EXPECT_TRUE(view.PaddingKept()) << "stream, " << threads;
            }
            TCallerView plain(c.Width, c.Height, bottomUp);
            oracle::PlainZoom(picture.View, plain.Span);
            EXPECT_TRUE(SameImage(plain.Copy(), expected) && plain.PaddingKept()) << "oracle";
        }
    }
}

TEST(ZoomStreamTest, OutputOfAnotherSizeIsRefused)
{
    TBitmap24 wrong(20, 19);
    TZoomStream stream(
        [](int, int) {
            return TSize { 20, 20 };
        },
        [&](TSize) { return wrong.Span(); });
    EXPECT_THROW(stream.Begin(50, 40), EError);
}

TEST(ZoomStreamTest, TargetChosenFromTheSourceSize)
{
    const TTestPicture picture = MakePicture(60, 40, 9);
    TBitmap24 output;
    TZoomStream stream(
        [](int width, int height) {
            return TSize { width / 2, height + 1 };
        },
        NewBitmap(output), 2);
    stream.Begin(60, 40);
    for (int y = 0; y < 40; ++y)
        stream.Row(y, picture.View.Row(y));
    stream.Finish();
    EXPECT_TRUE(SameImage(output, oracle::PlainZoom(picture.View, 30, 41)));
}

TEST(ZoomStreamTest, TargetChooserMayRefuse)
{
    TBitmap24 output;
    TZoomStream stream([](int, int) -> TSize { throw EError("too large"); }, NewBitmap(output));
    EXPECT_THROW(stream.Begin(10, 10), EError);
    EXPECT_THROW(stream.Finish(), EError);
}

TEST(ZoomStreamTest, MisfedRowsAreRefused)
{
    const TTestPicture picture = MakePicture(50, 40, 3);
    for (const int threads : { 1, 2 }) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        {
            TBitmap24 output;
            TZoomStream stream(
                [](int, int) {
                    return TSize { 20, 20 };
                },
                NewBitmap(output), threads);
            stream.Begin(50, 40);
            for (int y = 0; y < 30; ++y)
                stream.Row(y, picture.View.Row(y));
            EXPECT_THROW(stream.Finish(), EError);
        }
        {
            TBitmap24 output;
            TZoomStream stream(
                [](int, int) {
                    return TSize { 20, 20 };
                },
                NewBitmap(output), threads);
            EXPECT_THROW(stream.Row(0, picture.View.Row(0)), EError);
            stream.Begin(50, 40);
            stream.Row(0, picture.View.Row(0));
            stream.Row(1, picture.View.Row(1));
            EXPECT_THROW(stream.Row(1, picture.View.Row(1)), EError);
            EXPECT_THROW(stream.Row(40, picture.View.Row(0)), EError);
            EXPECT_THROW(stream.Row(9, picture.View.Row(9)), EError) << "wanted rows left out";
        }
    }
}

TEST(ZoomStreamTest, AbandonedHalfwayEndsCleanly)
{
    const TTestPicture picture = MakePicture(300, 400, 4);
    TBitmap24 output;
    TZoomStream stream([](int, int) { return TSize { 150, 700 }; }, NewBitmap(output), 2);
    stream.Begin(300, 400);
    for (int y = 0; y < 200; ++y)
        stream.Row(y, picture.View.Row(y));
}

// A system with no thread to spare (too many threads, or no memory for
// another stack) makes std::thread throw; the resampler then does the work on
// the calling thread, byte for byte the same. The shortage is real: a child
// process may start no further process or thread (RLIMIT_NPROC 0, which binds
// only an unprivileged user, so a root test run first becomes "nobody").
TEST(ZoomThreadsTest, NoThreadToBeHadZoomsInline)
{
#if defined(__linux__)
    const TTestPicture picture = MakePicture(203, 157, 12);
    const TBitmap24 expected = ZoomGraphic(picture.View, 131, 97, 1);
    enum : int { Same = 0, Different = 1, Threw = 2, ThreadsStillStart = 3 };
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // No gtest assertion here: the child reports by its exit code alone.
        const rlimit none { 0, 0 };
        setrlimit(RLIMIT_NPROC, &none);
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(ThreadsStillStart);
        try {
            std::thread([] {}).join();
            _exit(ThreadsStillStart);
        } catch (const std::system_error&) {
        }
        try {
            const bool same = SameImage(ZoomGraphic(picture.View, 131, 97, 4), expected)
                && SameImage(
                    ZoomByStream(picture.View, 131, 97, 2, TFeed::GarbageWhereUnwanted), expected);
            _exit(same ? Same : Different);
        } catch (...) {
            _exit(Threw);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == ThreadsStillStart)
        GTEST_SKIP() << "this system lets the child start threads all the same";
    EXPECT_NE(WEXITSTATUS(status), Threw) << "the resampler failed for want of a thread";
    EXPECT_EQ(WEXITSTATUS(status), Same) << "resampled inline, the bytes differ";
#else
    GTEST_SKIP() << "needs a per-user process limit (Linux)";
#endif
}

} // namespace
} // namespace lumivane
