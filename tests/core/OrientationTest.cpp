#include "Orientation.h"
#include "ExifSegments.h"
#include "JpegDecoder.h"
#include "Picture.h"
#include "TestData.h"
#include "ZoomOracle.h"

#include <gtest/gtest.h>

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
            std::memcpy(upright.Row(v) + 3 * u, stored.Row(y) + 3 * x, 3);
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
TEST(LoadFittedPicture, TurnsAJpegUprightBeforeFittingIt)
{
    TTempDir dir;
    for (const TOrientedFile& file : OrientedFiles(dir)) {
        const TBitmap24 upright = PlainUpright(DecodeStored(file.Path).View(), file.Orientation);
        for (const int base : { 240, 37 }) {
            const TSize size = FitToSquare(base, upright.Width(), upright.Height());
            const TFittedPicture fitted = LoadFittedPicture(file.Path, base);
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
TEST(LoadFittedPicture, ShowsAPictureWithBrokenExifAsStored)
{
    TTempDir dir;
    const std::vector<std::uint8_t> plain = ReadBytes(DataPath("baseline.jpg"));
    const TFittedPicture expected = LoadFittedPicture(DataPath("baseline.jpg"), 240);
    for (const TBrokenExif& c : BrokenExifSegments()) {
        WriteBytes(dir / "broken.jpg", WithSegment(plain, c.Segment));
        const TFittedPicture fitted = LoadFittedPicture(dir / "broken.jpg", 240);
        EXPECT_EQ(fitted.SourceWidth, 17) << c.Name;
        EXPECT_TRUE(SameImage(fitted.Picture.View(), expected.Picture.View())) << c.Name;
    }
}

} // namespace
} // namespace lumivane
