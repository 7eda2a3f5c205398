/*
 * Checks that DecodeBmp turns BMP files into the right rows, refuses bad ones with the right
 * message and reads only a piece ahead, and that what the BMP writers produce reads back
 * unchanged. Files come from a TBmpSpec through BuildBmp, from a random generator with a fixed
 * seed or from fixtures on disk. Each goes through a reader factory into a row sink: one that
 * builds the upright picture, or one that records every call. Results are held against pixel
 * tables written by hand, against the whole-file decoder in oracle::bmp and against ImageMagick's
 * output. A sink may be told an orientation only before Begin, and gets Begin once, before its
 * first row.
 */
#include "BmpDecoder.h"
#include "BmpOracle.h"
#include "BmpWriter.h"
#include "Error.h"
#include "Orientation.h"
#include "Picture.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <string>

namespace lumivane {
namespace {

using namespace lumivane::test;

// Both texts are compared whole with what() of the EError, so rewording a message in the decoder
// means changing it here too.
constexpr const char* Invalid = "ビットマップイメージが不正です";
constexpr const char* ReadError = "ストリームからの読み込みエラー";

// Colours are written 0xRRGGBB. K0 has three different channels, so a decoder that swapped red and
// blue would turn 0x102030 into 0x302010 and fail.
constexpr std::uint32_t K0 = 0x102030, K1 = 0xFF8000, K2 = 0x00FF00, K3 = 0x4040FF;
const std::vector<std::uint32_t> Palette4 = { K0, K1, K2, K3 };

// Takes ints so that the tables can list plain literals without a cast for each byte.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values)
{
    // Pointers to int cannot themselves be bytes, so the braces pick the iterator-pair
    // constructor, which narrows each int to its low 8 bits.
    return { values.begin(), values.end() };
}

// Gives DecodeBmp a factory, not a reader: each call makes a fresh TSpanReader over the same
// bytes. The lambda holds only the span, so the vector behind it must outlive the decoding.
TReaderFor SpanReaders(std::span<const std::uint8_t> file)
{
    return [file] { return std::make_unique<TSpanReader>(file); };
}

// The upright picture, as the frame's full-size path decodes it.
TBitmap24 Decode(std::span<const std::uint8_t> file)
{
    TUprightBitmapSink sink;
    DecodeBmp(SpanReaders(file), sink);
    return sink.Take();
}

// What a sink is told, in order.
class TRecordingSink final : public TRowSink {
public:
    // Orient is checked against Begin here because the recorded lists alone could not show which
    // of the two calls came first.
    void Orient(TOrientation orientation) override
    {
        EXPECT_FALSE(Begun) << "oriented after Begin";
        Orientations.push_back(orientation);
    }
    void Begin(int width, int height) override
    {
        EXPECT_FALSE(Begun) << "begun twice";
        Begun = TSize { width, height };
    }
    void Row(int y, const std::uint8_t* bgr) override
    {
        EXPECT_TRUE(Begun) << "row before Begin";
        // The number is stored as it was given, so a test can see gaps, repeats and the order of
        // delivery.
        Rows.push_back(y);
        // Copies the pixels only, Width * 3 bytes, without whatever padding the file's row has.
        if (KeepRows)
            Bytes.emplace_back(bgr, bgr + std::size_t(Begun->Width) * 3);
        if (OnRow)
            OnRow(y, bgr);
    }

    // Turned off for the large pictures: keeping all rows of 20000 x 20000 would take 1.2 GB.
    bool KeepRows = true;
    // An optional hook, run for each row after it has been recorded.
    std::function<void(int, const std::uint8_t*)> OnRow;
    std::vector<TOrientation> Orientations;
    // Empty until Begin, which is how the failure tests tell that the sink never learned a size.
    std::optional<TSize> Begun;
    std::vector<int> Rows;
    std::vector<std::vector<std::uint8_t>> Bytes;
};

// One stored form and the colours it must give. Expected lists the top row first, however the file
// stores its rows.
struct TPixelCase {
    std::string Name;
    TBmpSpec Spec;
    TRgbRows Expected;
    // gtest names the failing case by this instead of dumping its bytes.
    friend void PrintTo(const TPixelCase& c, std::ostream* out) { *out << c.Name; }
};

std::vector<TPixelCase> PixelCases()
{
    // Six different pixels, so that swapped rows, columns or channels cannot go unnoticed.
    const TRgbRows rgb = { { 0x010203, 0x040506, 0x070809 }, { 0xA0B0C0, 0xD0E0F0, 0xFFFFFF } };
    // Some values worked out: the seven bytes of Info24BitLastRowUnpadded are a row of 3 with its
    // pad byte, then a last row without one. In 5-6-5, 0x0821 holds 1 in each channel, which
    // scales to 8 of 255 for 5 bits and 4 for 6 bits, hence 0x080408. In 4-4-4, 8 of 15 gives
    // 0x88. An OffBits of 14 + 40 + 16 + 10 leaves ten bytes between palette and pixels. In Rle4
    // the pair 3, 0x21 gives indices 2, 1, 2, and the rest of that row stays at index 0.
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
        // A 34-byte OS/2 header stops in the middle of the colour count, which
        // is then missing, as in the 16-byte one (its low half alone, 368,
        // would be more colours than 8 bits hold).
        { "Os2V2Header34CutsTheColourCount",
            { .HeaderSize = 34,
                .Width = 2,
                .Height = 1,
                .BitCount = 8,
                .ColoursUsed = 0x170,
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

// The oracle is held to the same table as the decoder, because later tests take its output as the
// truth for files that have no expected pixels written down.
TEST_P(BmpPixels, DecodesToExpectedColours)
{
    const std::vector<std::uint8_t> file = BuildBmp(GetParam().Spec);
    const TBitmap24 expected = BitmapOf(GetParam().Expected);
    EXPECT_TRUE(SameImage(Decode(file).View(), expected.View()));
    EXPECT_TRUE(SameImage(oracle::bmp::PlainDecodeBmp(file).View(), expected.View()));
}

// The case name becomes part of the test name, for which gtest accepts only letters, digits and
// underscores, and no name twice.
INSTANTIATE_TEST_SUITE_P(Variants, BmpPixels, ::testing::ValuesIn(PixelCases()),
    [](const auto& info) { return info.param.Name; });

// A file that must be refused, with the exact text of the error.
struct TFailureCase {
    std::string Name;
    std::vector<std::uint8_t> Bytes;
    std::string Message;
    // gtest names the failing case by this instead of dumping its bytes.
    friend void PrintTo(const TFailureCase& c, std::ostream* out) { *out << c.Name; }
};

// Works on a copy, so the caller's bytes stay whole. A size beyond the end would append zeros
// instead of cutting.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

std::vector<TFailureCase> FailureCases()
{
    // The valid base of most cases: two rows of 9 bytes padded to 12, so 24 bytes of pixels after
    // 54 of headers. PixelsCut takes the last 4 of them away.
    const TBmpSpec rgb {
        .Width = 3, .Height = 2, .Pixels = PackRows(24, { { 1, 2, 3 }, { 4, 5, 6 } })
    };
    // Declares four colours, a palette of 16 bytes. PaletteCut keeps 14 + 40 + 10 bytes and so
    // ends after 10 of these 16.
    const TBmpSpec indexed { .Width = 3,
        .Height = 2,
        .BitCount = 8,
        .ColoursUsed = 4,
        .Palette = Palette4,
        .Pixels = PackRows(8, { { 1, 2, 3 }, { 0, 1, 2 } }) };
    // Each of the two rows is one run: 2, 1 and the end of the line, then 2, 3 and the end of the
    // bitmap. RleCut drops the last four bytes, so the data runs out with the second row still
    // missing. That is an error, while Rle8WithoutEndOfBitmap above, which lacks only the end
    // marker, decodes.
    const TBmpSpec rle { .Width = 2,
        .Height = 2,
        .BitCount = 8,
        .Compression = 1,
        .Palette = Palette4,
        .Pixels = Bytes({ 2, 1, 0, 0, 2, 3, 0, 1 }) };
    // The spec comes in by value, so each case changes its own copy of a valid base and the others
    // are unaffected. The pixels are not packed again: after a change of BitCount or Width they
    // are still those of the base.
    const auto with = [](TBmpSpec spec, auto change) {
        change(spec);
        return BuildBmp(spec);
    };
    std::vector<std::uint8_t> notBitmap = BuildBmp(rgb);
    // Spoils only the second letter of the signature "BM"; everything after it stays valid, so
    // nothing else can cause the refusal.
    notBitmap[1] = 'A';
    // Thirteen bytes, one fewer than a file header. The expected error is still the one for an
    // invalid bitmap, so the signature has to be judged before a short header counts as a read
    // error.
    const std::string text = "hello, world\n";
    // Contradictory or unsupported headers expect Invalid, files that end too soon ReadError, and
    // excessive sizes a message naming the size. The cuts fall inside different parts: 30 bytes
    // leave 16 of the 40-byte info header, and 14 + 40 + 6 leave half of the three 4-byte masks.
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
                    // The masks themselves describe 24-bit pixels without a gap or overlap, so
                    // what is refused is compression 3 together with 24 bits. The same compression
                    // decodes with 16 and 32 bits in the pixel cases.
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

// Refused before the sink learns the size, as the whole file decoded at once
// would be: a frame keeps its working picture as it was.
TEST_P(BmpFailures, ThrowTheMessageBeforeTheSinkBegins)
{
    TRecordingSink sink;
    try {
        DecodeBmp(SpanReaders(GetParam().Bytes), sink);
        // Reached only when DecodeBmp returns normally. An exception other than EError is not
        // caught here, and gtest reports it as a failure of its own.
        ADD_FAILURE() << "no error";
    } catch (const EError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().Message);
    }
    // Only the size and the rows are ruled out. An orientation recorded before the refusal would
    // not fail the test.
    EXPECT_FALSE(sink.Begun);
    EXPECT_TRUE(sink.Rows.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BmpFailures, ::testing::ValuesIn(FailureCases()),
    [](const auto& info) { return info.param.Name; });

TEST(BmpDecoder, EmptyFileIsAnEmptyPicture)
{
    TRecordingSink sink;
    DecodeBmp(SpanReaders({}), sink);
    // No bytes at all is not an error, unlike the single byte of the OneByte case: the sink is
    // still begun, with a size of 0 x 0, but gets neither an orientation nor rows.
    EXPECT_EQ(sink.Begun, (TSize { 0, 0 }));
    EXPECT_TRUE(sink.Orientations.empty());
    EXPECT_TRUE(sink.Rows.empty());
    const TBitmap24 picture = Decode({});
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
}

// Rows go out as the file stores them, each once: a bottom-up file says it is
// stored upside down before it begins, and its first row is the bottom one.
// 24-bit rows are the file's own bytes.
TEST(BmpDecoder, RowsArriveInTheFileOrder)
{
    // Small numbers are enough here: as 0xRRGGBB they differ only in blue, yet no two pixels are
    // alike.
    const TRgbRows rgb = { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } };
    const TRgbRows indexed = { { 1, 2, 3 }, { 3, 2, 1 }, { 0, 0, 0 } };
    // The RLE8 stream, in stored rows: 3, 2 fills row 0; the end of the line leads to row 1; the
    // delta 1, 1 moves to column 1 of row 2; 1, 3 sets one pixel there; then the bitmap ends. Rows
    // 1 and 3 hold no pixel of their own and must be delivered all the same.
    const struct {
        const char* Name;
        TBmpSpec Spec;
    } cases[] = {
        { "24-bit bottom-up", { .Width = 3, .Height = 3, .Pixels = PackRows(24, rgb) } },
        { "24-bit top-down", { .Width = 3, .Height = -3, .Pixels = PackRows(24, rgb, true) } },
        { "8-bit bottom-up",
            { .Width = 3,
                .Height = 3,
                .BitCount = 8,
                .Palette = Palette4,
                .Pixels = PackRows(8, indexed) } },
        { "8-bit top-down",
            { .Width = 3,
                .Height = -3,
                .BitCount = 8,
                .Palette = Palette4,
                .Pixels = PackRows(8, indexed, true) } },
        // A line, a delta over the next, then the end of the bitmap before the
        // top row.
        { "RLE8",
            { .Width = 3,
                .Height = 4,
                .BitCount = 8,
                .Compression = 1,
                .Palette = Palette4,
                .Pixels = Bytes({ 3, 2, 0, 0, 0, 2, 1, 1, 1, 3, 0, 1 }) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::uint8_t> file = BuildBmp(c.Spec);
        TRecordingSink sink;
        DecodeBmp(SpanReaders(file), sink);
        const bool topDown = c.Spec.Height < 0;
        const int height = std::abs(c.Spec.Height);
        // A bottom-up file announces its orientation exactly once and a top-down one not at all.
        // The decoder does not turn the rows itself; that is left to the sink.
        EXPECT_EQ(sink.Orientations,
            topDown ? std::vector<TOrientation> {}
                    : std::vector<TOrientation> { TOrientation::MirrorTopBottom });
        EXPECT_EQ(sink.Begun, (TSize { 3, height }));
        // Row numbers count stored rows, so 0, 1, 2 is expected for both directions, although row
        // 0 of a bottom-up file is the bottom of the picture.
        std::vector<int> order(height);
        std::iota(order.begin(), order.end(), 0);
        EXPECT_EQ(sink.Rows, order);
        const TBitmap24 upright = oracle::bmp::PlainDecodeBmp(file);
        // The second bound keeps the loop inside the recorded rows when too few arrived; the
        // comparison of the order has reported that already.
        for (int y = 0; y < height && y < static_cast<int>(sink.Bytes.size()); ++y) {
            // The oracle's picture is upright, so stored row 0 of a bottom-up file 3 high is
            // compared with its row 2.
            const std::uint8_t* expected = upright.Row(topDown ? y : height - 1 - y);
            // Every case is 3 pixels wide, hence 9 bytes a row.
            EXPECT_EQ(sink.Bytes[y], std::vector<std::uint8_t>(expected, expected + 9)) << y;
            // In these files the pixels start at 14 + 40 = 54, and 9 bytes are padded to 12, so
            // stored row 1 begins at byte 66.
            if (c.Spec.BitCount == 24) {
                EXPECT_TRUE(
                    std::equal(expected, expected + 9, file.begin() + 54 + std::ptrdiff_t(12) * y));
            }
        }
    }
}

// Files from another writer (ImageMagick), against its own decoding of them.
class BmpFromImageMagick : public ::testing::TestWithParam<std::string> { };

TEST_P(BmpFromImageMagick, MatchesItsDecoding)
{
    const std::vector<std::uint8_t> file = ReadBytes(DataPath(GetParam() + ".bmp"));
    EXPECT_TRUE(SameImage(Decode(file).View(), ReadPnm(DataPath(GetParam() + ".ppm")).View()));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BmpFromImageMagick,
    ::testing::Values("im-core-4bit", "im-rle8", "im-v5-argb32"), [](const auto& info) {
        // A hyphen is not allowed in a gtest name, so "im-rle8" is shown as "imrle8". The
        // parameter itself keeps its hyphens, as it is also the name of the fixture files.
        std::string name = info.param;
        std::erase(name, '-');
        return name;
    });

TEST(BmpWriter, WritesBottomUpInfoHeaderFile)
{
    // Five pixels make 15 bytes, so each row needs one byte of padding; a width divisible by 4
    // would not test that.
    const TBitmap24 picture = RandomBitmap(5, 3, 11);
    const std::vector<std::uint8_t> file = EncodeBmp24(picture.View());
    // Reads a little-endian number at a byte offset. The bytes are promoted to int before the
    // shifts, so the result is signed, which is why the file size is cast before the comparison.
    const auto u32 = [&](std::size_t at) {
        return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24;
    };
    EXPECT_EQ(file.size(), 54u + 16 * 3);
    EXPECT_EQ(u32(2), static_cast<int>(file.size()));
    EXPECT_EQ(u32(10), 54);
    EXPECT_EQ(u32(14), 40);
    // A positive height is what marks the rows as stored from the bottom up; a top-down file would
    // have -3 here.
    EXPECT_EQ(u32(22), 3) << "bottom-up";
    EXPECT_EQ(u32(30), 0) << "BI_RGB";
    EXPECT_TRUE(SameImage(Decode(file).View(), picture.View()));
}

// The file goes out in pieces of several rows (or one row wider than a
// piece); every row is written once, in its place, its padding zero, and the
// file is the one EncodeBmp24 makes.
TEST(BmpWriter, FileWrittenInPiecesHoldsEveryRowOnce)
{
    // 1001 pixels take 3003 bytes and one of padding; 30000 take 90000 and none, so the padding
    // loop does nothing for them; 7 take 21 and three of padding.
    const struct {
        int Width;
        int Height;
    } cases[] = { { 1001, 150 }, { 30000, 3 }, { 7, 1 } };
    // One directory for all cases, so each picture overwrites the file before it. The sizes fall
    // from 450654 to 270054 to 78 bytes, and a writer that did not shorten the old file would fail
    // the size check.
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
        const TBitmap24 picture = RandomBitmap(c.Width, c.Height, 5);
        WriteBmp24(dir / "written.bmp", picture.View());
        const std::vector<std::uint8_t> file = ReadBytes(dir / "written.bmp");
        const auto stride = static_cast<std::size_t>(TBitmap24::StrideFor(c.Width));
        // ASSERT, not EXPECT: the loops below index up to the last byte this size promises.
        ASSERT_EQ(file.size(), 54 + stride * static_cast<std::size_t>(c.Height));
        for (std::size_t row = 0; row < static_cast<std::size_t>(c.Height); ++row)
            for (std::size_t at = std::size_t(c.Width) * 3; at < stride; ++at)
                EXPECT_EQ(file[54 + row * stride + at], 0) << "padding of row " << row;
        EXPECT_TRUE(SameImage(Decode(file).View(), picture.View()));
        EXPECT_EQ(file, EncodeBmp24(picture.View()));
    }
}

// Files of every stored form the decoder reads, with random pixels (padding
// and indices past the palette included) and random RLE streams (runs past
// the edge, deltas over rows, absolute runs, with and without the end of the
// bitmap), each bottom-up and top-down where the form allows.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> GeneratedFiles(
    const std::vector<std::pair<int, int>>& sizes)
{
    // The standard fixes the sequence of mt19937, so with this seed every run tests the same
    // files. All helpers draw from this one generator, so adding or moving a form changes the
    // random content of those after it.
    std::mt19937 random(2024);
    const auto randomBytes = [&](std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        return bytes;
    };
    // Only the low 24 bits of a draw are a colour, so the top byte is cleared.
    const auto randomPalette = [&](std::size_t entries) {
        std::vector<std::uint32_t> palette(entries);
        for (auto& entry : palette)
            entry = random() & 0xFFFFFF;
        return palette;
    };
    // A random RLE stream of about `ops` operations.
    const auto rle = [&](bool four, int width, int height) {
        std::vector<std::uint8_t> out;
        const int ops = 4 + 3 * height;
        for (int i = 0; i < ops; ++i) {
            switch (random() % 6) {
            case 0:
            case 1:
                // One to width + 3 pixels: at width 7 a run has 1 to 10, so it can pass the right
                // edge even from the first column. The byte after it is one index for RLE8 and two
                // alternating ones for RLE4.
                out.push_back(static_cast<std::uint8_t>(1 + random() % (width + 3)));
                out.push_back(static_cast<std::uint8_t>(random()));
                break;
            case 2: {
                // After a zero byte, 0, 1 and 2 mean end of line, end of bitmap and delta, so an
                // absolute run starts at 3. At width 7 it has 3 to 11 pixels.
                const unsigned count = 3 + random() % (width + 2);
                out.push_back(0);
                out.push_back(static_cast<std::uint8_t>(count));
                // RLE4 packs two pixels into a byte: 5 pixels need 3 bytes.
                const unsigned stored = four ? (count + 1) / 2 : count;
                // Absolute runs are padded to an even number of bytes, so those 3 become 4. The
                // pad byte is random too, and a decoder that took it for data would go astray.
                const std::vector<std::uint8_t> pixels = randomBytes(stored + stored % 2);
                out.insert(out.end(), pixels.begin(), pixels.end());
                break;
            }
            case 3:
                out.insert(out.end(), { 0, 0 });
                break;
            case 4:
                // A delta of 0 to 3 columns and 0 to 2 rows; both may be 0. The elements of a
                // braced list are evaluated from left to right, so the two draws keep their order
                // with every compiler.
                out.insert(out.end(),
                    { 0, 2, static_cast<std::uint8_t>(random() % 4),
                        static_cast<std::uint8_t>(random() % 3) });
                break;
            default:
                // Once in 24 operations on average, the bitmap ends early. The loop goes on, so
                // there may be data after the end marker.
                if (random() % 4 == 0)
                    out.insert(out.end(), { 0, 1 });
                break;
            }
        }
        // About half of the streams get a closing end marker; the others simply stop after their
        // last operation.
        if (random() % 2)
            out.insert(out.end(), { 0, 1 });
        return out;
    };
    // Rows are padded to 32 bits: 33 pixels of 1 bit need 5 bytes and take (33 + 31) / 32 * 4 = 8.
    // The padding is random like the rest.
    const auto stored = [&](int width, int height, int bits) {
        const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
        return randomBytes(stride * std::size_t(height));
    };

    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    // Plain names, not a structured binding: clang before 16 (clang-tidy's)
    // cannot capture one in the lambda below.
    for (const auto& wh : sizes) {
        const int w = wh.first, h = wh.second;
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        // Fills in what the forms have in common. Only the sign of the Height passed in counts: -1
        // becomes -h. A spec without pixels gets random rows of its bit count, while the RLE specs
        // bring their own stream.
        const auto add = [&](const std::string& name, TBmpSpec spec) {
            spec.Width = w;
            spec.Height = spec.Height < 0 ? -h : h;
            if (spec.Pixels.empty())
                spec.Pixels = stored(w, h, spec.BitCount);
            // The label, such as "topdown-info8-7x5", must be unique and fit for a file name,
            // since LoadZoomedToSquare's test stores the files under it.
            std::string label = name;
            label += '-';
            label += size;
            files.emplace_back(std::move(label), BuildBmp(spec));
        };
        // A 12-byte header has no colour count, so its palette must be complete: 2, 16 or 256
        // entries, and none for 24 bits.
        for (const int bits : { 1, 4, 8, 24 })
            add("core" + std::to_string(bits),
                { .HeaderSize = 12,
                    .BitCount = static_cast<std::uint16_t>(bits),
                    .Palette = bits <= 8 ? randomPalette(std::size_t(1) << bits)
                                         : std::vector<std::uint32_t> {} });
        for (const int order : { 1, -1 }) {
            const std::string prefix = order < 0 ? "topdown-" : "";
            // Three quarters of a full palette, rounded down: 1, 12 or 192 entries. Random pixels
            // therefore also hold indices past its end, even with 1 bit, where index 1 has no
            // entry.
            for (const int bits : { 1, 4, 8 })
                add(prefix + "info" + std::to_string(bits),
                    { .Height = order,
                        .BitCount = static_cast<std::uint16_t>(bits),
                        .ColoursUsed = static_cast<std::uint32_t>((1u << bits) * 3 / 4),
                        .Palette = randomPalette((std::size_t(1) << bits) * 3 / 4) });
            for (const int bits : { 16, 24, 32 })
                add(prefix + "info" + std::to_string(bits),
                    { .Height = order, .BitCount = static_cast<std::uint16_t>(bits) });
            add(prefix + "bitfields565",
                { .Height = order,
                    .BitCount = 16,
                    .Compression = 3,
                    .Masks = { 0xF800, 0x07E0, 0x001F } });
            add(prefix + "v5-10bit",
                { .HeaderSize = 124,
                    .Height = order,
                    .BitCount = 32,
                    .Compression = 3,
                    .Masks = { 0x3FF00000, 0x000FFC00, 0x000003FF } });
            // Red is the lowest byte here, the reverse of plain 32-bit pixels, and the fourth mask
            // covers a random top byte that must not affect the colour.
            add(prefix + "v3-alpha",
                { .HeaderSize = 56,
                    .Height = order,
                    .BitCount = 32,
                    .Compression = 3,
                    .Masks = { 0xFF, 0xFF00, 0xFF0000, 0xFF000000 } });
        }
        add("v4-8bit", { .HeaderSize = 108, .BitCount = 8, .Palette = randomPalette(256) });
        add("os2-16-4bit", { .HeaderSize = 16, .BitCount = 4, .Palette = randomPalette(16) });
        add("os2-64-8bit", { .HeaderSize = 64, .BitCount = 8, .Palette = randomPalette(256) });
        // Three rounds draw three different streams and palettes, because a single one may miss
        // some of the operations.
        for (int round = 0; round < 3; ++round) {
            add("rle8-" + std::to_string(round),
                { .BitCount = 8,
                    .Compression = 1,
                    .Palette = randomPalette(256),
                    .Pixels = rle(false, w, h) });
            // Twelve of 16 colours are declared, so the nibbles 12 to 15 point past the palette.
            add("rle4-" + std::to_string(round),
                { .BitCount = 4,
                    .Compression = 2,
                    .ColoursUsed = 12,
                    .Palette = randomPalette(12),
                    .Pixels = rle(true, w, h) });
        }
    }
    return files;
}

// Either a picture with an empty Error, or no picture and the error's text.
struct TOutcome {
    std::optional<TBitmap24> Picture;
    std::string Error;
};

// Turns the EError of a decoding into a value, so that two decoders can be compared even where
// both refuse. Other exceptions pass through and fail the test.
TOutcome Outcome(const std::function<TBitmap24()>& decode)
{
    try {
        return { decode(), {} };
    } catch (const EError& error) {
        return { std::nullopt, error.what() };
    }
}

::testing::AssertionResult SameOutcome(const TOutcome& actual, const TOutcome& expected)
{
    if (actual.Picture.has_value() != expected.Picture.has_value()
        || actual.Error != expected.Error)
        return ::testing::AssertionFailure()
            << "\"" << actual.Error << "\", expected \"" << expected.Error << "\"";
    // Without pictures both have failed with the same text, checked above, and that counts as the
    // same outcome.
    if (actual.Picture)
        return SameImage(actual.Picture->View(), expected.Picture->View());
    return ::testing::AssertionSuccess();
}

// The decoder read a piece at a time gives the very bytes, and the very
// errors, of the whole file decoded at once, for every file and for every
// length it may be cut to.
TEST(BmpDecoder, EqualsTheWholeFileDecoder)
{
    // Odd widths end in a half-used byte at 4 bits, and 33 pixels need a second 32-bit word at 1
    // bit. With 31 files a size, that makes 124 files.
    for (const auto& [name, bytes] : GeneratedFiles({ { 1, 1 }, { 3, 2 }, { 7, 5 }, { 33, 9 } })) {
        const std::vector<std::uint8_t>& file = bytes; // a binding cannot be captured in clang 14
        EXPECT_TRUE(SameOutcome(Outcome([&] { return Decode(file); }), Outcome([&] {
            return oracle::bmp::PlainDecodeBmp(file);
        }))) << name;
    }
    // Each file is cut to every length from 0 to one byte short of whole, so the end falls inside
    // every header field, palette entry and run. The work grows with the square of the file size,
    // hence the single small picture.
    for (const auto& [name, file] : GeneratedFiles({ { 5, 3 } }))
        for (std::size_t size = 0; size < file.size(); ++size) {
            const std::span<const std::uint8_t> cut(file.data(), size);
            // ASSERT stops at the first length that differs; the lengths after it would often fail
            // for the same reason.
            ASSERT_TRUE(SameOutcome(Outcome([&] { return Decode(cut); }), Outcome([&] {
                return oracle::bmp::PlainDecodeBmp(cut);
            }))) << name
                 << " cut to " << size;
        }
}

// The frame's path, the file streamed into the resampler (its rows turned
// upright on the way), gives what resampling the picture decoded whole by the
// old decoder gives, reducing and enlarging, on one thread and several.
TEST(LoadZoomedToSquare, ABmpEqualsZoomingTheWholeFileDecoding)
{
    TTempDir dir;
    // Reduced five times over, most rows of the wider picture are never read;
    // the narrow one is enlarged four and a half times.
    for (const auto& [name, file] : GeneratedFiles({ { 300, 200 }, { 9, 140 } })) {
        const std::filesystem::path path = dir / (name + ".bmp");
        WriteBytes(path, file);
        const TBitmap24 whole = oracle::bmp::PlainDecodeBmp(file);
        // Each picture gets its own square: 300 into 61 reduces it, 140 into 640 enlarges it.
        const int base = whole.Width() == 300 ? 61 : 640;
        for (const int threads : { 1, 4 }) {
            const TSize size = FitToSquare(base, whole.Width(), whole.Height());
            const TZoomedPicture fitted = LoadZoomedToSquare(path, base, threads);
            // The size reported is that of the file, not of the zoomed picture.
            EXPECT_EQ(fitted.SourceWidth, whole.Width()) << name;
            EXPECT_EQ(fitted.SourceHeight, whole.Height()) << name;
            // The reference does not depend on the thread count of the loop, so both counts must
            // give the same pixels.
            EXPECT_TRUE(SameImage(fitted.Picture.View(),
                ZoomGraphic(whole.View(), size.Width, size.Height, 1).View()))
                << name << " at " << base << " on " << threads;
        }
    }
}

// A reader that counts the bytes it reads (skipped bytes are not read).
class TCountingReader final : public TByteReader {
public:
    // DecodeBmp gets its readers from a factory, so the test has no hold on them; the count
    // therefore lives with the caller. It adds up over all readers made, and a second pass through
    // the file would show.
    TCountingReader(std::span<const std::uint8_t> bytes, std::uint64_t& count)
        : FSpan(bytes)
        , FCount(count)
    {
    }
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override
    {
        const std::size_t got = FSpan.Read(buffer, size);
        // Counts what was delivered, not what was asked for, since a read near the end may be
        // short.
        FCount += got;
        return got;
    }
    std::uint64_t SkipBytes(std::uint64_t size) override { return FSpan.SkipBytes(size); }

private:
    TSpanReader FSpan;
    std::uint64_t& FCount;
};

// Each row reaches the sink once the file has been read to about that row,
// not once the whole file has: a picture of any size costs a piece of the
// file, not the picture. A run-length file of a few bytes declaring the
// largest picture delivers all its rows, index 0, as they come.
TEST(BmpDecoder, ReadsTheFileAPieceAtATime)
{
    // A row is 6000 bytes and needs no padding, so the file has 9000054 bytes, far more than the
    // read-ahead allowed below.
    const int width = 2000, height = 1500;
    const std::size_t stride = std::size_t(width) * 3;
    const std::vector<std::uint8_t> file = EncodeBmp24(RandomBitmap(width, height, 9).View());
    std::uint64_t read = 0;
    TRecordingSink sink;
    sink.KeepRows = false;
    std::uint64_t farthest = 0;
    sink.OnRow = [&](int y, const std::uint8_t*) {
        // The bytes read beyond the end of row y: for row 0, what exceeds 54 + 6000. The numbers
        // are unsigned, so a row delivered before its bytes were read would wrap to a huge value
        // and fail the limit too.
        farthest = std::max(farthest, read - 54 - std::uint64_t(y + 1) * stride);
    };
    DecodeBmp([&] { return std::make_unique<TCountingReader>(file, read); }, sink);
    EXPECT_EQ(sink.Rows.size(), std::size_t(height));
    EXPECT_EQ(read, file.size()) << "read once";
    // At most 1 MiB ahead, about a ninth of this file.
    EXPECT_LE(farthest, 1u << 20) << "bytes read ahead of the row delivered";

    // Rows the sink will not read are passed over unread.
    class TEveryFourth final : public TRowSink {
    public:
        void Begin(int, int) override { }
        // Adds 1 only for a wanted row, so the count shows that none of those is missed; that the
        // others are skipped is shown by the bytes read.
        void Row(int y, const std::uint8_t*) override { Rows += Wants(y); }
        bool Wants(int y) const override { return y % 4 == 0; }
        int Rows = 0;
    } fourth;
    // Each row is 300000 bytes. Rows 0, 4, 8, 12 and 16 are wanted, 1.5 of 6 MB, and the limit of
    // half the file leaves room for reading ahead.
    const std::vector<std::uint8_t> wide = EncodeBmp24(RandomBitmap(100000, 20, 3).View());
    // The counter is shared with the first part and has to start again from 0.
    read = 0;
    DecodeBmp([&] { return std::make_unique<TCountingReader>(wide, read); }, fourth);
    EXPECT_EQ(fourth.Rows, 5);
    EXPECT_LT(read, wide.size() / 2);

    // A run of five pixels of index 0, then the end of the bitmap. The remaining pixels of the 400
    // million are in no run, and they too take index 0, the one colour of the palette.
    const std::vector<std::uint8_t> tiny = BuildBmp({ .Width = 20000,
        .Height = 20000,
        .BitCount = 8,
        .Compression = 1,
        .Palette = { 0x123456 },
        .Pixels = Bytes({ 5, 0, 0, 1 }) });
    TRecordingSink rows;
    rows.KeepRows = false;
    int blank = 0;
    rows.OnRow = [&](int, const std::uint8_t* bgr) {
        // Adds 1 for a row whose first pixel is 0x123456, stored as blue, green, red, and whose
        // last pixel, at byte 59997, has the same blue. So rows filled only in part are not
        // counted.
        blank += bgr[0] == 0x56 && bgr[1] == 0x34 && bgr[2] == 0x12
            && bgr[std::ptrdiff_t(3) * 19999] == 0x56;
    };
    DecodeBmp(SpanReaders(tiny), rows);
    EXPECT_EQ(rows.Begun, (TSize { 20000, 20000 }));
    EXPECT_EQ(rows.Rows.size(), 20000u);
    EXPECT_EQ(blank, 20000);
}

} // namespace
} // namespace lumivane
