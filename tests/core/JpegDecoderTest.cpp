#include "JpegDecoder.h"
#include "Error.h"
#include "JpegEncoder.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <string>

namespace lumivane {
namespace {

using namespace lumivane::test;

// Keeps the picture and checks the order the decoder promises: the size once,
// then every row once, from the top.
class TRecordingSink : public TRowSink {
public:
    void Begin(int width, int height) override
    {
        EXPECT_EQ(FBegins++, 0) << "Begin twice";
        FBitmap = TBitmap24(width, height);
    }
    void Row(int y, const std::uint8_t* bgr) override
    {
        EXPECT_EQ(y, FNextRow) << "rows out of order";
        FNextRow = y + 1;
        std::memcpy(FBitmap.Row(y), bgr, std::size_t(FBitmap.Width()) * 3);
    }
    int Begins() const { return FBegins; }
    int RowsDelivered() const { return FNextRow; }
    const TBitmap24& Picture() const { return FBitmap; }

private:
    int FBegins = 0;
    int FNextRow = 0;
    TBitmap24 FBitmap;
};

TBitmap24 Decode(std::span<const std::uint8_t> bytes)
{
    TSpanReader reader(bytes);
    TRecordingSink sink;
    DecodeJpeg(reader, sink);
    EXPECT_EQ(sink.RowsDelivered(), sink.Picture().Height());
    return sink.Picture();
}

std::string ErrorOf(std::span<const std::uint8_t> bytes, TRecordingSink& sink)
{
    TSpanReader reader(bytes);
    try {
        DecodeJpeg(reader, sink);
    } catch (const EError& error) {
        return error.what();
    }
    return "no error";
}

// The fixtures against djpeg's output with the same settings (see make-fixtures.sh):
// float IDCT, fancy upsampling, block smoothing, 236 quantised grays.
struct TReferenceCase {
    std::string Jpeg;
    std::string Expected;
    // gtest names the failing case by this instead of dumping its bytes.
    friend void PrintTo(const TReferenceCase& c, std::ostream* out) { *out << c.Jpeg; }
};

class JpegAgainstDjpeg : public ::testing::TestWithParam<TReferenceCase> { };

TEST_P(JpegAgainstDjpeg, DecodesTheSameBytes)
{
    const TBitmap24 picture = Decode(ReadBytes(DataPath(GetParam().Jpeg)));
    EXPECT_TRUE(SameImage(picture.View(), ReadPnm(DataPath(GetParam().Expected)).View()));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JpegAgainstDjpeg,
    ::testing::Values(TReferenceCase { "baseline.jpg", "baseline.ppm" },
        TReferenceCase { "progressive.jpg", "progressive.ppm" },
        TReferenceCase { "progressive-truncated.jpg", "progressive-truncated.ppm" },
        TReferenceCase { "grayscale.jpg", "grayscale.pgm" },
        TReferenceCase { "ycck.jpg", "ycck.ppm" },
        TReferenceCase { "truncated.jpg", "truncated.ppm" }),
    [](const auto& info) {
        std::string name = info.param.Jpeg.substr(0, info.param.Jpeg.find('.'));
        std::erase(name, '-');
        return name;
    });

// Restart markers change how the coefficients are coded (each interval's DC
// predictors start again), not the coefficients: the same picture with and
// without them decodes to the same bytes, however the intervals fall, and
// whichever of libjpeg's Huffman decoders (the fast one or the careful one)
// each MCU takes.
TEST(JpegDecoder, RestartMarkersLeaveThePictureAsItIs)
{
    for (const TSampling sampling : { Sampling420, Sampling444 })
        for (const bool optimized : { false, true }) {
            const TJpegEncoding plain {
                .Width = 333, .Height = 217, .Sampling = sampling, .OptimizedHuffman = optimized
            };
            const TBitmap24 expected = Decode(EncodeJpeg(plain));
            const struct {
                int Rows, Mcus;
            } restarts[] = { { 1, 0 }, { 3, 0 }, { 0, 1 }, { 0, 4 }, { 0, 7 } };
            for (const auto& r : restarts) {
                TJpegEncoding marked = plain;
                marked.RestartRows = r.Rows;
                marked.RestartMcus = r.Mcus;
                EXPECT_TRUE(SameImage(Decode(EncodeJpeg(marked)).View(), expected.View()))
                    << "restarts every " << (r.Rows ? r.Rows : r.Mcus)
                    << (r.Rows ? " rows" : " MCUs") << (optimized ? ", optimised" : "");
            }
        }
}

// The offset of the first marker of this kind (SOF0, SOS...), at its 0xFF.
std::size_t MarkerAt(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker)
{
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker)
            return i;
    ADD_FAILURE() << "no marker " << int(marker);
    return 0;
}

std::vector<std::uint8_t> Baseline()
{
    return ReadBytes(DataPath("baseline.jpg"));
}

struct TErrorCase {
    std::string Name;
    std::vector<std::uint8_t> Bytes;
    std::string Message;
    // gtest names the failing case by this instead of dumping its bytes.
    friend void PrintTo(const TErrorCase& c, std::ostream* out) { *out << c.Name; }
};

std::vector<TErrorCase> ErrorCases()
{
    std::vector<std::uint8_t> twelveBit = Baseline();
    twelveBit[MarkerAt(twelveBit, 0xC0) + 4] = 12;
    std::vector<std::uint8_t> lossless = Baseline();
    lossless[MarkerAt(lossless, 0xC0) + 1] = 0xC3;
    // A frame header that declares no columns or no rows.
    std::vector<std::uint8_t> noWidth = Baseline();
    noWidth[MarkerAt(noWidth, 0xC0) + 7] = noWidth[MarkerAt(noWidth, 0xC0) + 8] = 0;
    std::vector<std::uint8_t> noHeight = Baseline();
    noHeight[MarkerAt(noHeight, 0xC0) + 5] = noHeight[MarkerAt(noHeight, 0xC0) + 6] = 0;
    return {
        // JERR_NO_SOI (53) and JERR_INPUT_EMPTY (42) show one less, like every code.
        { "TextRenamed", ReadBytes(DataPath("text.jpg")), "JPEG エラー #52" },
        { "Empty", ReadBytes(DataPath("empty.jpg")), "JPEG エラー #41" },
        { "TwelveBitPrecision", twelveBit, "JPEG エラー #14" }, // JERR_BAD_PRECISION 15
        { "LosslessFrame", lossless, "JPEG エラー #59" }, // JERR_SOF_UNSUPPORTED 60
        { "ZeroWidth", noWidth, "JPEG エラー #31" }, // JERR_EMPTY_IMAGE 32
        { "ZeroHeight", noHeight, "JPEG エラー #31" },
    };
}

class JpegErrors : public ::testing::TestWithParam<TErrorCase> { };

TEST_P(JpegErrors, ThrowTheNumberedMessage)
{
    TRecordingSink sink;
    EXPECT_EQ(ErrorOf(GetParam().Bytes, sink), GetParam().Message);
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegErrors, ::testing::ValuesIn(ErrorCases()),
    [](const auto& info) { return info.param.Name; });

TEST(JpegDecoder, HugeDeclaredSizeIsRefusedBeforeTheSinkOrLibjpegAllocates)
{
    std::vector<std::uint8_t> jpeg = Baseline();
    const std::size_t sof = MarkerAt(jpeg, 0xC0);
    for (const std::size_t at : { sof + 5, sof + 7 }) {
        jpeg[at] = 30000 >> 8;
        jpeg[at + 1] = 30000 & 0xFF;
    }
    TRecordingSink sink;
    EXPECT_EQ(ErrorOf(jpeg, sink), "画像が大きすぎます: 30000 × 30000");
    EXPECT_EQ(sink.Begins(), 0);
}

// Hands out a few bytes at a time, so every marker and the entropy-coded data
// straddle refills of the source buffer, and markers libjpeg skips are skipped
// across them.
class TTrickleReader : public TByteReader {
public:
    explicit TTrickleReader(std::span<const std::uint8_t> bytes)
        : FBytes(bytes)
    {
    }
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override
    {
        const std::size_t count = std::min({ size, FBytes.size(), std::size_t(FCalls++ % 7 + 1) });
        std::memcpy(buffer, FBytes.data(), count);
        FBytes = FBytes.subspan(count);
        return count;
    }

private:
    std::span<const std::uint8_t> FBytes;
    unsigned FCalls = 0;
};

TEST(JpegDecoder, SmallReadsAndSkippedMarkersGiveTheSamePicture)
{
    std::vector<std::uint8_t> jpeg = Baseline();
    // A comment and an APP1 block after SOI: libjpeg skips both through the source.
    std::vector<std::uint8_t> extra = { 0xFF, 0xFE, 0, 40 };
    extra.resize(4 + 38, 'c');
    extra.insert(extra.end(), { 0xFF, 0xE1, 0x01, 0x02 });
    extra.resize(extra.size() + 0x0100, 'x');
    jpeg.insert(jpeg.begin() + 2, extra.begin(), extra.end());
    TTrickleReader reader(jpeg);
    TRecordingSink sink;
    DecodeJpeg(reader, sink);
    EXPECT_TRUE(SameImage(sink.Picture().View(), ReadPnm(DataPath("baseline.ppm")).View()));
}

struct TReadFailure { };

class TFailingReader : public TByteReader {
public:
    explicit TFailingReader(std::span<const std::uint8_t> bytes)
        : FBytes(bytes.first(bytes.size() / 2))
    {
    }
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override
    {
        if (FBytes.empty())
            throw TReadFailure {};
        const std::size_t count = std::min<std::size_t>(size, 64);
        std::memcpy(buffer, FBytes.data(), std::min(count, FBytes.size()));
        const std::size_t got = std::min(count, FBytes.size());
        FBytes = FBytes.subspan(got);
        return got;
    }

private:
    std::span<const std::uint8_t> FBytes;
};

// A failure of the reader inside libjpeg's call reaches the caller unchanged.
TEST(JpegDecoder, ReaderFailurePassesThroughUnchanged)
{
    const std::vector<std::uint8_t> jpeg = Baseline();
    TFailingReader reader(jpeg);
    TRecordingSink sink;
    EXPECT_THROW(DecodeJpeg(reader, sink), TReadFailure);
}

struct TRefused { };

class TRefusingSink : public TRecordingSink {
public:
    void Row(int y, const std::uint8_t* bgr) override
    {
        if (y == 5)
            throw TRefused {};
        TRecordingSink::Row(y, bgr);
    }
};

TEST(JpegDecoder, SinkFailurePassesThroughUnchanged)
{
    const std::vector<std::uint8_t> jpeg = Baseline();
    TSpanReader reader(jpeg);
    TRefusingSink sink;
    EXPECT_THROW(DecodeJpeg(reader, sink), TRefused);
    EXPECT_EQ(sink.RowsDelivered(), 5);
}

// Four-component files written here with libjpeg: four flat 8 x 8 squares of
// known ink, stored the Adobe way (inverted, with the Adobe marker) or plainly.
struct TInk {
    std::uint8_t C, M, Y, K;
};
constexpr TInk Inks[4]
    = { { 20, 230, 210, 0 }, { 200, 30, 90, 40 }, { 10, 10, 10, 200 }, { 0, 0, 0, 0 } };

std::vector<std::uint8_t> FourComponentJpeg(J_COLOR_SPACE stored, bool adobe)
{
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const TInk ink = Inks[(y / 8) * 2 + x / 8];
            for (const std::uint8_t v : { ink.C, ink.M, ink.Y, ink.K })
                samples.push_back(static_cast<std::uint8_t>(adobe ? 255 - v : v));
        }
    // No chroma subsampling, so the squares stay flat up to their edges.
    return EncodeJpeg({ .Width = 16,
                          .Height = 16,
                          .Sampling = Sampling444,
                          .Space = stored,
                          .Quality = 100,
                          .AdobeMarker = adobe },
        samples, 4);
}

TBitmap24 ExpectedFromInks()
{
    TBitmap24 bitmap(16, 16);
    const auto channel = [](int ink, int black) { return (255 - ink) * (255 - black) / 255; };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const TInk ink = Inks[(y / 8) * 2 + x / 8];
            std::uint8_t* p = bitmap.Row(y) + std::ptrdiff_t(3) * x;
            p[0] = channel(ink.Y, ink.K);
            p[1] = channel(ink.M, ink.K);
            p[2] = channel(ink.C, ink.K);
        }
    return bitmap;
}

TEST(JpegDecoder, FourComponentFilesBecomeTheirColours)
{
    const struct {
        const char* Name;
        J_COLOR_SPACE Stored;
        bool Adobe;
    } cases[] = { { "Adobe CMYK", JCS_CMYK, true }, { "Adobe YCCK", JCS_YCCK, true },
        { "plain CMYK", JCS_CMYK, false } };
    for (const auto& c : cases) {
        const TBitmap24 picture = Decode(FourComponentJpeg(c.Stored, c.Adobe));
        // Quality 100 on flat squares: only rounding in the DCT remains.
        EXPECT_TRUE(SameImage(picture.View(), ExpectedFromInks().View(), 3)) << c.Name;
    }
}

} // namespace
} // namespace lumivane
