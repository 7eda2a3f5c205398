#include "Orientation.h"
#include "ExifSegments.h"
#include "JpegBands.h"
#include "JpegDecoder.h"
#include "JpegEncoder.h"
#include "Picture.h"
#include "TestData.h"
#include "ZoomOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace lumivane {
namespace {

using namespace lumivane::test;

// The upright picture in the plainest terms: each upright pixel looks up the
// stored pixel it shows.
TBitmap24 PlainUpright(const TImageView& stored, TOrientation orientation)
{
    const int w = stored.Width;
    const int h = stored.Height;
    const bool swaps = orientation >= TOrientation::Transpose;
    TBitmap24 upright(swaps ? h : w, swaps ? w : h);
    for (int v = 0; v < upright.Height(); ++v)
        for (int u = 0; u < upright.Width(); ++u) {
            int x = u, y = v;
            switch (orientation) {
            case TOrientation::Upright:
                break;
            case TOrientation::MirrorLeftRight:
                x = w - 1 - u;
                break;
            case TOrientation::Turn180:
                x = w - 1 - u;
                y = h - 1 - v;
                break;
            case TOrientation::MirrorTopBottom:
                y = h - 1 - v;
                break;
            case TOrientation::Transpose:
                x = v;
                y = u;
                break;
            case TOrientation::TurnClockwise:
                x = v;
                y = h - 1 - u;
                break;
            case TOrientation::Transverse:
                x = w - 1 - v;
                y = h - 1 - u;
                break;
            case TOrientation::TurnCounterClockwise:
                x = w - 1 - v;
                y = u;
                break;
            }
            std::memcpy(
                upright.Row(v) + std::ptrdiff_t(3) * u, stored.Row(y) + std::ptrdiff_t(3) * x, 3);
        }
    return upright;
}

TBitmap24 ThroughSink(const TImageView& stored, TOrientation orientation)
{
    TUprightBitmapSink sink(orientation);
    sink.Begin(stored.Width, stored.Height);
    for (int y = 0; y < stored.Height; ++y)
        sink.Row(y, stored.Row(y));
    return sink.Take();
}

// The stored picture as its file holds it, decoded as if it had no orientation.
class TStoredSink final : public TRowSink {
public:
    void Begin(int width, int height) override { FPicture = TBitmap24(width, height); }
    void Row(int y, const std::uint8_t* bgr) override
    {
        std::memcpy(FPicture.Row(y), bgr, std::size_t(FPicture.Width()) * 3);
    }
    TBitmap24 FPicture;
};

TBitmap24 DecodeStored(const std::filesystem::path& path)
{
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    TSpanReader reader(bytes);
    TStoredSink sink;
    DecodeJpeg(reader, sink);
    return std::move(sink.FPicture);
}

// A 3 x 2 picture of six colours, stored as
//   A B C
//   D E F
// and each orientation's upright form as Exif defines it, written out by hand.
TEST(UprightOrientation, PutsEveryStoredPixelWhereExifSaysItBelongs)
{
    enum : std::uint32_t {
        A = 0x100000,
        B = 0x200000,
        C = 0x300000,
        D = 0x400000,
        E = 0x500000,
        F = 0x600000
    };
    const TBitmap24 stored = BitmapOf({ { A, B, C }, { D, E, F } });
    const struct {
        TOrientation Orientation;
        TRgbRows Upright;
    } cases[] = {
        { TOrientation::Upright, { { A, B, C }, { D, E, F } } },
        { TOrientation::MirrorLeftRight, { { C, B, A }, { F, E, D } } },
        { TOrientation::Turn180, { { F, E, D }, { C, B, A } } },
        { TOrientation::MirrorTopBottom, { { D, E, F }, { A, B, C } } },
        { TOrientation::Transpose, { { A, D }, { B, E }, { C, F } } },
        { TOrientation::TurnClockwise, { { D, A }, { E, B }, { F, C } } },
        { TOrientation::Transverse, { { F, C }, { E, B }, { D, A } } },
        { TOrientation::TurnCounterClockwise, { { C, F }, { B, E }, { A, D } } },
    };
    for (const auto& c : cases) {
        const TBitmap24 expected = BitmapOf(c.Upright);
        const int value = static_cast<int>(c.Orientation);
        EXPECT_TRUE(SameImage(ThroughSink(stored.View(), c.Orientation).View(), expected.View()))
            << "sink, orientation " << value;
        EXPECT_TRUE(SameImage(PlainUpright(stored.View(), c.Orientation).View(), expected.View()))
            << "test's plain form, orientation " << value;
        EXPECT_EQ(UprightSize(c.Orientation, 3, 2), (TSize { expected.Width(), expected.Height() }))
            << value;
    }
    // Rows padded differently from the stored ones (5 x 7 turned is 7 x 5), more rows
    // than one band holds, and rows delivered out of order.
    for (const auto& [width, height] : { std::pair { 5, 7 }, std::pair { 9, 70 } }) {
        const TBitmap24 random = RandomBitmap(width, height, 11);
        for (int value = 1; value <= 8; ++value) {
            const auto orientation = static_cast<TOrientation>(value);
            const TBitmap24 expected = PlainUpright(random.View(), orientation);
            EXPECT_TRUE(SameImage(ThroughSink(random.View(), orientation).View(), expected.View()))
                << width << " x " << height << ", orientation " << value;
            TUprightBitmapSink sink(orientation);
            sink.Begin(width, height);
            for (int y = height - 1; y >= 0; --y)
                sink.Row(y, random.Row(y));
            EXPECT_TRUE(SameImage(sink.Take().View(), expected.View()))
                << width << " x " << height << " bottom up, orientation " << value;
        }
    }
}

// Stored pictures whose sums are decided by every rounding on the way:
// noise with hard edges (the clamping), and pairs of black and white columns
// or rows, where a tap halfway between two pairs sums to exactly 127.5 in one
// direction before the inexact weights of the other.
TBitmap24 StoredPicture(int width, int height, int content)
{
    if (content == 0)
        return RandomBitmap(width, height, static_cast<unsigned>(width * 7 + height));
    TBitmap24 picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memset(picture.Row(y) + std::ptrdiff_t(3) * x,
                ((content == 1 ? x : y) / 2 % 2) != 0 ? 255 : 0, 3);
    return picture;
}

// Feeds stored rows first..last as a decoder does: each from a scratch row
// overwritten after the call; rows the sink does not want carry garbage, or
// are left out.
void Feed(TRowSink& sink, const TImageView& stored, int first, int last, bool skipUnwanted)
{
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(stored.Width) * 3);
    for (int y = first; y <= last; ++y) {
        const bool wanted = sink.Wants(y);
        if (!wanted && skipUnwanted)
            continue;
        if (wanted)
            std::memcpy(scratch.data(), stored.Row(y), scratch.size());
        else
            std::fill(scratch.begin(), scratch.end(), static_cast<std::uint8_t>(37 * y + 11));
        sink.Row(y, scratch.data());
        std::fill(scratch.begin(), scratch.end(), std::uint8_t { 0xA5 });
    }
}

TBitmap24 StreamedUpright(
    const TImageView& stored, TOrientation orientation, TSize target, int threads, bool skip)
{
    TBitmap24 output;
    TUprightZoom zoom([&](int, int) { return target; },
        [&](TSize size) {
            output = TBitmap24(size.Width, size.Height);
            return output.Span();
        },
        threads);
    zoom.Orient(orientation);
    zoom.Begin(stored.Width, stored.Height);
    Feed(zoom, stored, 0, stored.Height - 1, skip);
    zoom.Finish();
    return output;
}

// The picture split among `decoders` bands, as the band decoders split it;
// each band is fed only its own stored rows, and the bands are fed last one
// first, so a band that wrote into another's pixels shows.
TBitmap24 BandedUpright(
    const TImageView& stored, TOrientation orientation, TSize target, int decoders)
{
    TBitmap24 output;
    TZoomBands zoom(stored.Width, stored.Height, orientation, target, [&](TSize size) {
        output = TBitmap24(size.Width, size.Height);
        return output.Span();
    });
    std::vector<TZoomBand> bands = zoom.Bands(BandStarts(stored.Height, decoders, 0.45));
    EXPECT_LE(bands.size(), static_cast<std::size_t>(decoders));
    for (auto band = bands.rbegin(); band != bands.rend(); ++band) {
        band->Begin(stored.Width, stored.Height);
        Feed(*band, stored, band->FirstSourceRow(), band->LastSourceRow(), true);
        band->Finish();
    }
    return output;
}

struct TTurnedCase {
    const char* Name;
    int Width, Height; // stored
    TSize Target; // of the upright picture
    int Content = 0;
};

// Enlarged, reduced until no output row (column) shares a source row with
// another, reduced a little, and sizes where a tap past the edge reads the
// base sample; all odd.
const TTurnedCase TurnedCases[] = {
    { "Enlarged", 37, 23, { 61, 97 } },
    { "Reduced", 301, 203, { 29, 43 } },
    { "ReducedALittle", 97, 61, { 53, 83 } },
    // Stored rows that become many strips of upright columns, each upright
    // row read by several output rows.
    { "ManyStrips", 45, 211, { 157, 71 } },
    { "ThreeRowsManyStrips", 3, 150, { 200, 5 } },
    { "BaseAtSecondToLast", 5, 5, { 4, 4 } },
    { "OneRow", 9, 1, { 3, 7 } },
    { "OneColumn", 1, 9, { 7, 3 } },
    { "HalfwayColumns", 40, 7, { 23, 80 }, 1 },
    { "HalfwayRows", 7, 40, { 80, 23 }, 2 },
    { "HalfwayColumnsReduced", 900, 130, { 19, 200 }, 1 },
    { "HalfwayRowsReduced", 130, 900, { 200, 19 }, 2 },
};

void PrintTo(const TTurnedCase& c, std::ostream* out)
{
    *out << c.Name << " " << c.Width << "x" << c.Height;
}

class TurnedAgainstOracle : public ::testing::TestWithParam<TTurnedCase> { };

// Every orientation streams and splits into bands with the bytes of the
// plain form of the picture turned upright, by either kernel, on one thread
// or with a worker, fed every row or only the wanted ones.
TEST_P(TurnedAgainstOracle, GivesThePlainFormOfTheUprightPicture)
{
    const TTurnedCase& c = GetParam();
    const TBitmap24 stored = StoredPicture(c.Width, c.Height, c.Content);
    for (int value = 1; value <= 8; ++value) {
        const auto orientation = static_cast<TOrientation>(value);
        SCOPED_TRACE("orientation " + std::to_string(value));
        const TBitmap24 expected = oracle::PlainZoom(
            PlainUpright(stored.View(), orientation).View(), c.Target.Width, c.Target.Height);
        for (const TZoomCode code : EveryZoomCode) {
            SCOPED_TRACE(ZoomCodeName(code));
            const TZoomCodeAllowed setting(code);
            for (const int threads : { 1, 2 })
                for (const bool skip : { false, true })
                    EXPECT_TRUE(SameImage(
                        StreamedUpright(stored.View(), orientation, c.Target, threads, skip).View(),
                        expected.View()))
                        << threads << " threads, unwanted rows " << (skip ? "left out" : "fed");
            for (int decoders = 1; decoders <= 8; ++decoders)
                EXPECT_TRUE(
                    SameImage(BandedUpright(stored.View(), orientation, c.Target, decoders).View(),
                        expected.View()))
                    << decoders << " bands";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TurnedAgainstOracle, ::testing::ValuesIn(TurnedCases),
    [](const auto& info) { return std::string(info.param.Name); });

// A stream keeps only what its next output rows or columns read: a strong
// reduction leaves most stored rows unwanted whatever the orientation.
TEST(TurnedStream, WantsOnlyTheRowsItReads)
{
    for (int value = 1; value <= 8; ++value) {
        const auto orientation = static_cast<TOrientation>(value);
        TBitmap24 output;
        TUprightZoom zoom(
            [](int, int) {
                return TSize { 20, 20 };
            },
            [&](TSize size) {
                output = TBitmap24(size.Width, size.Height);
                return output.Span();
            });
        zoom.Orient(orientation);
        zoom.Begin(400, 300);
        int wanted = 0;
        for (int y = 0; y < 300; ++y)
            wanted += zoom.Wants(y) ? 1 : 0;
        EXPECT_LE(wanted, 4 * 20) << "orientation " << value;
    }
}

// Decoded by 1 to 8 band decoders, every orientation of every sampling gives
// the plain form of the decoded picture turned upright.
TEST(TurnedJpeg, EveryOrientationSamplingAndDecoderCountGivesThePlainForm)
{
    const TSampling samplings[]
        = { Sampling444, Sampling422, Sampling420, Sampling440, Sampling411 };
    for (const TSampling sampling : samplings)
        // The tall ones are reduced so strongly that most rows go unread,
        // and the decoder passes them over inside libjpeg: 3 columns keep a
        // 4:2:0 file's chroma too narrow for fancy upsampling, so its rows
        // are passed over by row groups rather than row by row.
        for (const auto& [width, height] : { std::pair { 97, 61 }, std::pair { 45, 131 },
                 std::pair { 3, 301 }, std::pair { 97, 613 } })
            for (int value = 1; value <= 8; ++value) {
                SCOPED_TRACE(std::to_string(sampling.H) + "x" + std::to_string(sampling.V) + ", "
                    + std::to_string(width) + "x" + std::to_string(height) + ", orientation "
                    + std::to_string(value));
                const std::vector<std::uint8_t> bytes = EncodeJpeg({ .Width = width,
                    .Height = height,
                    .Sampling = sampling,
                    .Orientation = value });
                TSpanReader reader(bytes);
                TStoredSink storedSink;
                DecodeJpeg(reader, storedSink);
                const TBitmap24 upright
                    = PlainUpright(storedSink.FPicture.View(), static_cast<TOrientation>(value));
                for (const TSize target : { TSize { 29, 17 }, TSize { 71, 103 } }) {
                    const TBitmap24 expected
                        = oracle::PlainZoom(upright.View(), target.Width, target.Height);
                    for (int decoders = 1; decoders <= 8; ++decoders) {
                        TBitmap24 output;
                        int asked = 0;
                        DecodeJpegZoomed([&] { return std::make_unique<TSpanReader>(bytes); },
                            [&](int w, int h) {
                                EXPECT_EQ((TSize { w, h }),
                                    (TSize { upright.Width(), upright.Height() }));
                                return target;
                            },
                            [&](TSize size) {
                                ++asked;
                                output = TBitmap24(size.Width, size.Height);
                                return output.Span();
                            },
                            [decoders](TBandKind) { return decoders; }, 1);
                        EXPECT_EQ(asked, 1) << "the output is asked for once";
                        EXPECT_TRUE(SameImage(output.View(), expected.View()))
                            << decoders << " decoders to " << target.Width << "x" << target.Height;
                    }
                }
            }
}

#ifdef LUMIVANE_RENDER
struct TRendered {
    std::string Printed;
    TBitmap24 Picture;
};

// lumivane-render PICTURE SIDE OUT.bmp (or --zoom/--plain first), its output read back.
TRendered Render(const std::string& arguments, const std::filesystem::path& output)
{
    TRendered result;
    const std::string command
        = std::string(LUMIVANE_RENDER) + " " + arguments + " " + output.string();
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    if (!pipe)
        return result;
    std::array<char, 256> buffer {};
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        result.Printed += buffer.data();
    EXPECT_EQ(pclose(pipe), 0) << command;
    result.Picture = LoadFullPicture(output);
    return result;
}
#endif

struct TOrientedFile {
    std::string Name;
    std::filesystem::path Path;
    TOrientation Orientation;
};

// The asymmetric 17 x 11 picture with each orientation in each byte order, and the
// files exiftool wrote.
std::vector<TOrientedFile> OrientedFiles(const TTempDir& dir)
{
    std::vector<TOrientedFile> files;
    const std::vector<std::uint8_t> plain = ReadBytes(DataPath("baseline.jpg"));
    for (const bool bigEndian : { false, true })
        for (int value = 1; value <= 8; ++value) {
            const std::string name
                = std::string(bigEndian ? "mm-" : "ii-") + std::to_string(value) + ".jpg";
            WriteBytes(dir / name, WithSegment(plain, OrientationSegment(value, bigEndian)));
            files.push_back({ name, dir / name, static_cast<TOrientation>(value) });
        }
    files.push_back(
        { "exif-turned-6.jpg", DataPath("exif-turned-6.jpg"), TOrientation::TurnClockwise });
    files.push_back({ "exif-turned-8-ii.jpg", DataPath("exif-turned-8-ii.jpg"),
        TOrientation::TurnCounterClockwise });
    return files;
}

// The frame's loading gives exactly what the plain form gives for the decoded picture
// turned upright: fitted size and working size are the upright picture's.
TEST(LoadZoomedToSquare, TurnsAJpegUprightBeforeFittingIt)
{
    TTempDir dir;
    for (const TOrientedFile& file : OrientedFiles(dir)) {
        const TBitmap24 upright = PlainUpright(DecodeStored(file.Path).View(), file.Orientation);
        for (const int base : { 240, 37 }) {
            const TSize size = FitToSquare(base, upright.Width(), upright.Height());
            const TZoomedPicture fitted = LoadZoomedToSquare(file.Path, base);
            EXPECT_EQ(fitted.SourceWidth, upright.Width()) << file.Name;
            EXPECT_EQ(fitted.SourceHeight, upright.Height()) << file.Name;
            EXPECT_TRUE(SameImage(fitted.Picture.View(),
                oracle::PlainZoom(upright.View(), size.Width, size.Height).View()))
                << file.Name << " at " << base;
        }
        EXPECT_TRUE(SameImage(LoadFullPicture(file.Path).View(), upright.View())) << file.Name;
        EXPECT_TRUE(SameImage(LoadZoomedPicture(file.Path, 31, 7).Picture.View(),
            oracle::PlainZoom(upright.View(), 31, 7).View()))
            << file.Name;
    }
}

#ifdef LUMIVANE_RENDER
// lumivane-render, streamed and plain, prints the upright fit and its centring and
// writes exactly the plain form's picture.
TEST(LumivaneRender, TurnsAJpegUprightBeforeFittingIt)
{
    TTempDir dir;
    for (const TOrientedFile& file : OrientedFiles(dir)) {
        const TBitmap24 upright = PlainUpright(DecodeStored(file.Path).View(), file.Orientation);
        for (const int base : { 240, 37 }) {
            const TSize size = FitToSquare(base, upright.Width(), upright.Height());
            const TBitmap24 expected = oracle::PlainZoom(upright.View(), size.Width, size.Height);
            const std::string printed = std::to_string(size.Width) + " "
                + std::to_string(size.Height) + " " + std::to_string(CentreOffset(base, size.Width))
                + " " + std::to_string(CentreOffset(base, size.Height)) + "\n";
            for (const char* mode : { "", "--plain " }) {
                const TRendered rendered = Render(
                    mode + file.Path.string() + " " + std::to_string(base), dir / "rendered.bmp");
                EXPECT_EQ(rendered.Printed, printed) << mode << file.Name;
                EXPECT_TRUE(SameImage(rendered.Picture.View(), expected.View()))
                    << "lumivane-render " << mode << file.Name << " at " << base;
            }
        }
    }
}
#endif

// A broken Exif segment changes nothing: the picture loads as if it had none.
TEST(LoadZoomedToSquare, ShowsAPictureWithBrokenExifAsStored)
{
    TTempDir dir;
    const std::vector<std::uint8_t> plain = ReadBytes(DataPath("baseline.jpg"));
    const TZoomedPicture expected = LoadZoomedToSquare(DataPath("baseline.jpg"), 240);
    for (const TBrokenExif& c : BrokenExifSegments()) {
        WriteBytes(dir / "broken.jpg", WithSegment(plain, c.Segment));
        const TZoomedPicture fitted = LoadZoomedToSquare(dir / "broken.jpg", 240);
        EXPECT_EQ(fitted.SourceWidth, 17) << c.Name;
        EXPECT_TRUE(SameImage(fitted.Picture.View(), expected.Picture.View())) << c.Name;
    }
}

} // namespace
} // namespace lumivane
