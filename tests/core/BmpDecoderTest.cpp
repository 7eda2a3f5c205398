#include "BmpDecoder.h"
#include "BmpWriter.h"
#include "Error.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace lumivane {
namespace {

using namespace lumivane::test;

constexpr const char* Invalid = "ビットマップイメージが不正です";
constexpr const char* ReadError = "ストリームからの読み込みエラー";

constexpr std::uint32_t K0 = 0x102030, K1 = 0xFF8000, K2 = 0x00FF00, K3 = 0x4040FF;
const std::vector<std::uint32_t> Palette4 = { K0, K1, K2, K3 };

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values)
{
    return { values.begin(), values.end() };
}

struct TPixelCase {
    std::string Name;
    TBmpSpec Spec;
    TRgbRows Expected;
    // gtest names the failing case by this instead of dumping its bytes.
    friend void PrintTo(const TPixelCase& c, std::ostream* out) { *out << c.Name; }
};

std::vector<TPixelCase> PixelCases()
{
    const TRgbRows rgb = { { 0x010203, 0x040506, 0x070809 }, { 0xA0B0C0, 0xD0E0F0, 0xFFFFFF } };
    return {
        { "Core1Bit",
            { .HeaderSize = 12,
                .Width = 3,
                .Height = 2,
                .BitCount = 1,
                .Palette = { K0, K1 },
                .Pixels = PackRows(1, { { 1, 0, 1 }, { 0, 0, 1 } }) },
            { { K1, K0, K1 }, { K0, K0, K1 } } },
        { "Core24Bit", { .HeaderSize = 12, .Width = 3, .Height = 2, .Pixels = PackRows(24, rgb) },
            rgb },
        { "Info4BitShortPalette",
            { .Width = 3,
                .Height = 2,
                .BitCount = 4,
                .ColoursUsed = 3,
                .Palette = { K0, K1, K2 },
                .Pixels = PackRows(4, { { 2, 1, 0 }, { 0, 2, 1 } }) },
            { { K2, K1, K0 }, { K0, K2, K1 } } },
        { "Info8BitTopDown",
            { .Width = 3,
                .Height = -2,
                .BitCount = 8,
                .Palette = Palette4,
                .Pixels = PackRows(8, { { 3, 2, 1 }, { 0, 1, 2 } }, true) },
            { { K3, K2, K1 }, { K0, K1, K2 } } },
        { "Info8BitIndexPastPaletteIsBlack",
            { .Width = 3,
                .Height = 1,
                .BitCount = 8,
                .ColoursUsed = 2,
                .Palette = { K0, K1 },
                .Pixels = PackRows(8, { { 1, 5, 0 } }) },
            { { K1, 0x000000, K0 } } },
        { "Info8BitPixelsAfterGap",
            { .Width = 2,
                .Height = 1,
                .BitCount = 8,
                .ColoursUsed = 4,
                .Palette = Palette4,
                .Pixels = PackRows(8, { { 3, 1 } }),
                .OffBits = 14 + 40 + 16 + 10 },
            { { K3, K1 } } },
        { "Info8BitZeroOffBitsMeansAfterPalette",
            { .Width = 2,
                .Height = 1,
                .BitCount = 8,
                .ColoursUsed = 4,
                .Palette = Palette4,
                .Pixels = PackRows(8, { { 2, 3 } }),
                .OffBits = 0 },
            { { K2, K3 } } },
        // The top bit of a 5-5-5 pixel is unused; 16 of 31 scales to 132.
        { "Info16Bit555",
            { .Width = 3,
                .Height = 2,
                .BitCount = 16,
                .Pixels
                = PackRows(16, { { 0xFC00, 0x03E0, 0x001F }, { 0x7FFF, 0x0000, 0x4210 } }) },
            { { 0xFF0000, 0x00FF00, 0x0000FF }, { 0xFFFFFF, 0x000000, 0x848484 } } },
        { "Info16Bit565Bitfields",
            { .Width = 3,
                .Height = 2,
                .BitCount = 16,
                .Compression = 3,
                .Masks = { 0xF800, 0x07E0, 0x001F },
                .Pixels
                = PackRows(16, { { 0xF800, 0x07E0, 0x001F }, { 0x0020, 0x0821, 0xFFFF } }) },
            { { 0xFF0000, 0x00FF00, 0x0000FF }, { 0x000400, 0x080408, 0xFFFFFF } } },
        { "Info24BitBottomUp", { .Width = 3, .Height = 2, .Pixels = PackRows(24, rgb) }, rgb },
        { "Info24BitTopDown", { .Width = 3, .Height = -2, .Pixels = PackRows(24, rgb, true) },
            rgb },
        { "Info24BitLastRowUnpadded",
            { .Width = 1, .Height = 2, .Pixels = Bytes({ 3, 2, 1, 0, 6, 5, 4 }) },
            { { 0x040506 }, { 0x010203 } } },
        { "Info32BitRgbIgnoresAlpha",
            { .Width = 3,
                .Height = 1,
                .BitCount = 32,
                .Pixels = PackRows(32, { { 0xAA112233, 0x00445566, 0xFF778899 } }) },
            { { 0x112233, 0x445566, 0x778899 } } },
        { "Info32BitBitfieldsReversed",
            { .Width = 2,
                .Height = 1,
                .BitCount = 32,
                .Compression = 3,
                .Masks = { 0x000000FF, 0x0000FF00, 0x00FF0000 },
                .Pixels = PackRows(32, { { 0x00332211, 0xFF0000FF } }) },
            { { 0x112233, 0xFF0000 } } },
        { "Header52With16Bit444",
            { .HeaderSize = 52,
                .Width = 3,
                .Height = 2,
                .BitCount = 16,
                .Compression = 3,
                .Masks = { 0x0F00, 0x00F0, 0x000F },
                .Pixels
                = PackRows(16, { { 0x0F00, 0x00F0, 0x000F }, { 0x0888, 0x0000, 0x0FFF } }) },
            { { 0xFF0000, 0x00FF00, 0x0000FF }, { 0x888888, 0x000000, 0xFFFFFF } } },
        { "Header56With32BitAlphaMask",
            { .HeaderSize = 56,
                .Width = 1,
                .Height = 1,
                .BitCount = 32,
                .Compression = 3,
                .Masks = { 0xFF0000, 0xFF00, 0xFF, 0xFF000000 },
                .Pixels = PackRows(32, { { 0x80112233 } }) },
            { { 0x112233 } } },
        { "V4Header8Bit",
            { .HeaderSize = 108,
                .Width = 3,
                .Height = 2,
                .BitCount = 8,
                .Palette = Palette4,
                .Pixels = PackRows(8, { { 0, 1, 2 }, { 3, 3, 0 } }) },
            { { K0, K1, K2 }, { K3, K3, K0 } } },
        // Ten bits a channel: 512 of 1023 scales to 128.
        { "V5Header32Bit10BitFields",
            { .HeaderSize = 124,
                .Width = 2,
                .Height = 1,
                .BitCount = 32,
                .Compression = 3,
                .Masks = { 0x3FF00000, 0x000FFC00, 0x000003FF },
                .Pixels = PackRows(32, { { 0x3FF00200, 0x000FFC00 } }) },
            { { 0xFF0080, 0x00FF00 } } },
        { "Os2V2Header64",
            { .HeaderSize = 64,
                .Width = 2,
                .Height = 2,
                .BitCount = 8,
                .Palette = Palette4,
                .Pixels = PackRows(8, { { 1, 2 }, { 3, 0 } }) },
            { { K1, K2 }, { K3, K0 } } },
        // A 16-byte OS/2 header has no colour count: a full palette would run into
        // the pixels, so only the four entries before them count.
        { "Os2V2Header16PaletteCutByPixels",
            { .HeaderSize = 16,
                .Width = 2,
                .Height = 1,
                .BitCount = 8,
                .Palette = Palette4,
                .Pixels = PackRows(8, { { 3, 2 } }) },
            { { K3, K2 } } },
        // Bottom row: a run, an absolute run of 3 (padded); a delta over the second
        // row; two pixels in the third; a run past the right edge in the top row.
        { "Rle8",
            { .Width = 6,
                .Height = 4,
                .BitCount = 8,
                .Compression = 1,
                .Palette = Palette4,
                .Pixels
                = Bytes({ 3, 1, 0, 3, 2, 3, 2, 0, 0, 0, 0, 2, 2, 1, 2, 3, 0, 0, 8, 2, 0, 1 }) },
            { { K2, K2, K2, K2, K2, K2 }, { K0, K0, K3, K3, K0, K0 }, { K0, K0, K0, K0, K0, K0 },
                { K1, K1, K1, K2, K3, K2 } } },
        { "Rle8WithoutEndOfBitmap",
            { .Width = 2,
                .Height = 1,
                .BitCount = 8,
                .Compression = 1,
                .Palette = Palette4,
                .Pixels = Bytes({ 2, 1, 0, 0 }) },
            { { K1, K1 } } },
        // Bottom row: one pixel, then an absolute run of 5 nibbles (3 bytes, padded);
        // top row: a run of alternating nibbles, then the end.
        { "Rle4",
            { .Width = 6,
                .Height = 2,
                .BitCount = 4,
                .Compression = 2,
                .Palette = Palette4,
                .Pixels = Bytes({ 1, 0x30, 0, 5, 0x12, 0x31, 0x20, 0, 0, 0, 3, 0x21, 0, 1 }) },
            { { K2, K1, K2, K0, K0, K0 }, { K3, K1, K2, K3, K1, K2 } } },
    };
}

class BmpPixels : public ::testing::TestWithParam<TPixelCase> { };

TEST_P(BmpPixels, DecodesToExpectedColours)
{
    const std::vector<std::uint8_t> file = BuildBmp(GetParam().Spec);
    const TBmpPicture picture = DecodeBmp(file);
    const TBitmap24 expected = BitmapOf(GetParam().Expected);
    EXPECT_TRUE(SameImage(picture.View, expected.View()));
}

INSTANTIATE_TEST_SUITE_P(Variants, BmpPixels, ::testing::ValuesIn(PixelCases()),
    [](const auto& info) { return info.param.Name; });

struct TFailureCase {
    std::string Name;
    std::vector<std::uint8_t> Bytes;
    std::string Message;
    // gtest names the failing case by this instead of dumping its bytes.
    friend void PrintTo(const TFailureCase& c, std::ostream* out) { *out << c.Name; }
};

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

std::vector<TFailureCase> FailureCases()
{
    const TBmpSpec rgb {
        .Width = 3, .Height = 2, .Pixels = PackRows(24, { { 1, 2, 3 }, { 4, 5, 6 } })
    };
    const TBmpSpec indexed { .Width = 3,
        .Height = 2,
        .BitCount = 8,
        .ColoursUsed = 4,
        .Palette = Palette4,
        .Pixels = PackRows(8, { { 1, 2, 3 }, { 0, 1, 2 } }) };
    const TBmpSpec rle { .Width = 2,
        .Height = 2,
        .BitCount = 8,
        .Compression = 1,
        .Palette = Palette4,
        .Pixels = Bytes({ 2, 1, 0, 0, 2, 3, 0, 1 }) };
    const auto with = [](TBmpSpec spec, auto change) {
        change(spec);
        return BuildBmp(spec);
    };
    std::vector<std::uint8_t> notBitmap = BuildBmp(rgb);
    notBitmap[1] = 'A';
    const std::string text = "hello, world\n";
    return {
        { "SignatureNotBM", notBitmap, Invalid },
        { "TextFile", { text.begin(), text.end() }, Invalid },
        { "PlanesTwo", with(rgb, [](auto& s) { s.Planes = 2; }), Invalid },
        { "PlanesZero", with(rgb, [](auto& s) { s.Planes = 0; }), Invalid },
        { "WidthZero", with(rgb, [](auto& s) { s.Width = 0; }), Invalid },
        { "WidthNegative", with(rgb, [](auto& s) { s.Width = -3; }), Invalid },
        { "HeightZero", with(rgb, [](auto& s) { s.Height = 0; }), Invalid },
        { "CoreWidthZero", with(rgb, [](auto& s) { s.HeaderSize = 12, s.Width = 0; }), Invalid },
        { "BitCount7", with(rgb, [](auto& s) { s.BitCount = 7; }), Invalid },
        { "BitCount2", with(indexed, [](auto& s) { s.BitCount = 2; }), Invalid },
        { "EmbeddedJpeg", with(rgb, [](auto& s) { s.BitCount = 0, s.Compression = 4; }), Invalid },
        { "Compression9", with(rgb, [](auto& s) { s.Compression = 9; }), Invalid },
        { "Rle8With4Bits", with(rle, [](auto& s) { s.BitCount = 4; }), Invalid },
        { "Rle4With8Bits", with(rle, [](auto& s) { s.Compression = 2; }), Invalid },
        { "RleTopDown", with(rle, [](auto& s) { s.Height = -2; }), Invalid },
        { "Bitfields24Bit",
            with(rgb,
                [](auto& s) {
                    s.Compression = 3, s.Masks = { 0xFF0000, 0xFF00, 0xFF };
                }),
            Invalid },
        { "Core32Bit", with(rgb, [](auto& s) { s.HeaderSize = 12, s.BitCount = 32; }), Invalid },
        { "Os2HuffmanCompression",
            with(indexed, [](auto& s) { s.HeaderSize = 64, s.Compression = 3; }), Invalid },
        { "HeaderSize100", with(rgb, [](auto& s) { s.HeaderSize = 100; }), Invalid },
        { "HeaderSizeZero", with(rgb, [](auto& s) { s.HeaderSize = 0; }), Invalid },
        { "ColoursUsed300", with(indexed, [](auto& s) { s.ColoursUsed = 300; }), Invalid },
        { "PixelsInsideHeaders", with(rgb, [](auto& s) { s.OffBits = 20; }), Invalid },
        { "OneByte", Bytes({ 'B' }), ReadError },
        { "FileHeaderOnly", Cut(BuildBmp(rgb), 14), ReadError },
        { "InfoHeaderCut", Cut(BuildBmp(rgb), 30), ReadError },
        { "BitfieldMasksCut",
            Cut(with(rgb, [](auto& s) { s.BitCount = 16, s.Compression = 3; }), 14 + 40 + 6),
            ReadError },
        { "PaletteCut", Cut(BuildBmp(indexed), 14 + 40 + 10), ReadError },
        { "PixelsCut", Cut(BuildBmp(rgb), BuildBmp(rgb).size() - 4), ReadError },
        { "RleCut", Cut(BuildBmp(rle), BuildBmp(rle).size() - 4), ReadError },
        // A few bytes of RLE declaring 900 megapixels are refused before the
        // bitmap is allocated.
        { "Rle8Declares30000x30000", with(rle, [](auto& s) { s.Width = 30000, s.Height = 30000; }),
            "画像が大きすぎます: 30000 × 30000" },
        // The most negative height is a top-down picture whose row count
        // does not fit an int.
        { "HeightMostNegative",
            with(rgb, [](auto& s) { s.Height = std::numeric_limits<int>::min(); }),
            "画像が大きすぎます: 3 × 2147483648" },
        { "WidthMostPositive",
            with(rgb, [](auto& s) { s.Width = std::numeric_limits<int>::max(); }),
            "画像が大きすぎます: 2147483647 × 2" },
    };
}

class BmpFailures : public ::testing::TestWithParam<TFailureCase> { };

TEST_P(BmpFailures, ThrowTheMessage)
{
    try {
        DecodeBmp(GetParam().Bytes);
        FAIL() << "no error";
    } catch (const EError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().Message);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BmpFailures, ::testing::ValuesIn(FailureCases()),
    [](const auto& info) { return info.param.Name; });

TEST(BmpDecoder, EmptyFileIsAnEmptyPicture)
{
    const TBmpPicture picture = DecodeBmp({});
    EXPECT_EQ(picture.View.Width, 0);
    EXPECT_EQ(picture.View.Height, 0);
    EXPECT_TRUE(picture.View.Empty());
}

// 24-bit rows already are the picture: the view points into the file's bytes.
TEST(BmpDecoder, TwentyFourBitRowsAreSeenInPlace)
{
    const TRgbRows rows = { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } };
    for (const bool topDown : { false, true }) {
        const std::vector<std::uint8_t> file = BuildBmp(
            { .Width = 3, .Height = topDown ? -3 : 3, .Pixels = PackRows(24, rows, topDown) });
        const TBmpPicture picture = DecodeBmp(file);
        const std::uint8_t* pixels = file.data() + 54;
        EXPECT_EQ(picture.View.Top, topDown ? pixels : pixels + 24) << topDown;
        EXPECT_EQ(picture.View.Stride, topDown ? 12 : -12) << topDown;
        EXPECT_EQ(picture.Storage.Width(), 0) << "copied";
        EXPECT_TRUE(SameImage(picture.View, BitmapOf(rows).View()));
    }
}

// Files from another writer (ImageMagick), against its own decoding of them.
class BmpFromImageMagick : public ::testing::TestWithParam<std::string> { };

TEST_P(BmpFromImageMagick, MatchesItsDecoding)
{
    const std::vector<std::uint8_t> file = ReadBytes(DataPath(GetParam() + ".bmp"));
    const TBmpPicture picture = DecodeBmp(file);
    EXPECT_TRUE(SameImage(picture.View, ReadPnm(DataPath(GetParam() + ".ppm")).View()));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BmpFromImageMagick,
    ::testing::Values("im-core-4bit", "im-rle8", "im-v5-argb32"), [](const auto& info) {
        std::string name = info.param;
        std::erase(name, '-');
        return name;
    });

TEST(BmpWriter, WritesBottomUpInfoHeaderFileThatDecodesInPlace)
{
    const TBitmap24 picture = RandomBitmap(5, 3, 11);
    const std::vector<std::uint8_t> file = EncodeBmp24(picture.View());
    const auto u32 = [&](std::size_t at) {
        return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24;
    };
    EXPECT_EQ(file.size(), 54u + 16 * 3);
    EXPECT_EQ(u32(2), static_cast<int>(file.size()));
    EXPECT_EQ(u32(10), 54);
    EXPECT_EQ(u32(14), 40);
    EXPECT_EQ(u32(22), 3) << "bottom-up";
    EXPECT_EQ(u32(30), 0) << "BI_RGB";
    const TBmpPicture decoded = DecodeBmp(file);
    EXPECT_EQ(decoded.View.Stride, -16);
    EXPECT_TRUE(SameImage(decoded.View, picture.View()));
}

// The file goes out in pieces of several rows (or one row wider than a
// piece); every row is written once, in its place, its padding zero, and the
// file is the one EncodeBmp24 makes.
TEST(BmpWriter, FileWrittenInPiecesHoldsEveryRowOnce)
{
    const struct {
        int Width;
        int Height;
    } cases[] = { { 1001, 150 }, { 30000, 3 }, { 7, 1 } };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
        const TBitmap24 picture = RandomBitmap(c.Width, c.Height, 5);
        WriteBmp24(dir / "written.bmp", picture.View());
        const std::vector<std::uint8_t> file = ReadBytes(dir / "written.bmp");
        const auto stride = static_cast<std::size_t>(TBitmap24::StrideFor(c.Width));
        ASSERT_EQ(file.size(), 54 + stride * static_cast<std::size_t>(c.Height));
        for (std::size_t row = 0; row < static_cast<std::size_t>(c.Height); ++row)
            for (std::size_t at = std::size_t(c.Width) * 3; at < stride; ++at)
                EXPECT_EQ(file[54 + row * stride + at], 0) << "padding of row " << row;
        EXPECT_TRUE(SameImage(DecodeBmp(file).View, picture.View()));
        EXPECT_EQ(file, EncodeBmp24(picture.View()));
    }
}

} // namespace
} // namespace lumivane
