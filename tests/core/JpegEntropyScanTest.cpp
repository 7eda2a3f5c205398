#include "JpegEntropyScan.h"

#include "Error.h"
#include "Image.h"
#include "JpegBands.h"
#include "JpegDecoder.h"
#include "JpegScanBands.h"
#include "JpegScanFiles.h"
#include "JpegScanStream.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane {
namespace {

using namespace lumivane::test;

// Each component's DC predictor at the start of every MCU row, read by
// libjpeg: the DC coefficient of the component's last block in the MCU before.
std::vector<std::array<std::int16_t, 4>> LibjpegPredictors(const std::vector<std::uint8_t>& bytes)
{
    jpeg_decompress_struct info {};
    jpeg_error_mgr error {};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    std::vector<std::array<std::int16_t, 4>> rows(info.total_iMCU_rows);
    const JDIMENSION mcusPerRow = info.MCUs_per_row;
    for (JDIMENSION r = 1; r < info.total_iMCU_rows; ++r) {
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& component = info.comp_info[c];
            const JDIMENSION blockRow = r * component.v_samp_factor - 1;
            JBLOCKARRAY block = info.mem->access_virt_barray(
                reinterpret_cast<j_common_ptr>(&info), arrays[c], blockRow, 1, FALSE);
            const JDIMENSION column = mcusPerRow * component.h_samp_factor - 1;
            rows[r][c] = block[0][column][0];
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return rows;
}

std::optional<TEntropyScan> Scan(const std::vector<std::uint8_t>& bytes, int pieces)
{
    TSpanReader reader(bytes);
    const std::optional<TJpegLayout> layout = ReadJpegLayout(reader);
    if (!layout)
        return std::nullopt;
    return ScanEntropy(
        *layout, [&] { return std::make_unique<TSpanReader>(bytes); }, bytes.size(), pieces);
}

struct TScanCase {
    const char* Name;
    TJpegEncoding Encoding;
    TScanPicture Picture = TScanPicture::Wavy;
    // False where every block of the MCU has the same tables: a piece that
    // falls into step a block off never leaves it, so the scan in more than
    // one piece gives up, and every band skips from the top.
    bool EveryRow = true;
};

const TScanCase ScanCases[] = {
    { "Sampling420", { .Width = 611, .Height = 437 } },
    { "Sampling422Q95", { .Width = 533, .Height = 411, .Sampling = Sampling422, .Quality = 95 } },
    { "Sampling444", { .Width = 397, .Height = 301, .Sampling = Sampling444 } },
    { "Sampling440", { .Width = 402, .Height = 389, .Sampling = Sampling440 } },
    { "OptimisedTables", { .Width = 611, .Height = 437, .OptimizedHuffman = true } },
    { "Cmyk", { .Width = 300, .Height = 211, .Sampling = Sampling444, .Space = JCS_CMYK },
        TScanPicture::Wavy, false },
    { "LowQuality", { .Width = 640, .Height = 480, .Quality = 20 } },
    { "Flat", { .Width = 640, .Height = 480, .Quality = 90 }, TScanPicture::Flat },
    { "Narrow", { .Width = 17, .Height = 1201, .Quality = 97 } },
    // DC tables made for small differences lack the codes of the values a
    // band's first blocks are coded again with: those bands skip from the top.
    { "GradientOptimised", { .Width = 640, .Height = 480, .OptimizedHuffman = true },
        TScanPicture::Gradient },
};

void PrintTo(const TScanCase& c, std::ostream* out)
{
    *out << c.Name;
}

class JpegEntropyScanRows : public ::testing::TestWithParam<TScanCase> { };

// Every piece count finds every row with the predictors libjpeg's own
// decoding has there, and at the same place.
TEST_P(JpegEntropyScanRows, EveryPieceCountFindsLibjpegsPredictors)
{
    const TScanCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = EncodeForScan(c.Encoding, c.Picture);
    const auto expected = LibjpegPredictors(bytes);
    const std::optional<TEntropyScan> one = Scan(bytes, 1);
    ASSERT_TRUE(one.has_value());
    ASSERT_EQ(one->Rows.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
        ASSERT_TRUE(one->Rows[r].has_value()) << r;
        EXPECT_EQ(one->Rows[r]->Predictors, expected[r]) << "row " << r;
    }
    EXPECT_EQ(one->Rows[0]->Byte, ScanDataStart(bytes));
    EXPECT_EQ(one->Rows[0]->Bit, 0);
    for (int pieces = 2; pieces <= 8; ++pieces) {
        const std::optional<TEntropyScan> scan = Scan(bytes, pieces);
        if (!c.EveryRow) {
            EXPECT_FALSE(scan.has_value()) << pieces << " pieces";
            continue;
        }
        ASSERT_TRUE(scan.has_value()) << pieces;
        ASSERT_EQ(scan->Rows.size(), expected.size());
        int known = 0;
        for (std::size_t r = 0; r < expected.size(); ++r) {
            if (!scan->Rows[r])
                continue;
            ++known;
            EXPECT_EQ(scan->Rows[r]->Byte, one->Rows[r]->Byte) << pieces << " pieces, row " << r;
            EXPECT_EQ(scan->Rows[r]->Bit, one->Rows[r]->Bit) << pieces << " pieces, row " << r;
            EXPECT_EQ(scan->Rows[r]->Predictors, expected[r]) << pieces << " pieces, row " << r;
        }
        EXPECT_EQ(known, static_cast<int>(expected.size())) << pieces << " pieces";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, JpegEntropyScanRows, ::testing::ValuesIn(ScanCases),
    [](const auto& info) { return std::string(info.param.Name); });

// What the scan does not take: the files go on to the decoders that read
// from the top.
TEST(JpegEntropyScan, RefusesWhatItDoesNotUnderstand)
{
    EXPECT_FALSE(Scan(EncodeJpeg({ .Width = 200, .Height = 150, .Progressive = true }), 4));
    EXPECT_FALSE(Scan(EncodeJpeg({ .Width = 200, .Height = 150, .Arithmetic = true }), 4));
    EXPECT_FALSE(Scan(EncodeJpeg({ .Width = 200, .Height = 150, .RestartMcus = 3 }), 4));
    EXPECT_FALSE(Scan(EncodeJpeg({ .Width = 200, .Height = 150, .Space = JCS_GRAYSCALE }), 4));

    const std::vector<std::uint8_t> good = EncodeJpeg({ .Width = 400, .Height = 300 });
    const std::size_t data = ScanDataStart(good);
    ASSERT_TRUE(Scan(good, 4));
    // Cut short: the data ends before the last MCU.
    EXPECT_FALSE(
        Scan({ good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 3 / 4) }, 4));
    // A marker in the middle of the data.
    std::vector<std::uint8_t> marked = good;
    std::size_t middle = data + (good.size() - data) / 2;
    while (marked[middle - 1] == 0xFF || marked[middle] == 0xFF)
        ++middle;
    const std::uint8_t restart[] = { 0xFF, 0xD3 };
    marked.insert(marked.begin() + static_cast<std::ptrdiff_t>(middle), std::begin(restart),
        std::end(restart));
    for (int pieces : { 1, 2, 3, 5 })
        EXPECT_FALSE(Scan(marked, pieces)) << pieces;
    // A code that does not exist, at the start (every table lacks the all-ones code).
    std::vector<std::uint8_t> bad = good;
    bad[data] = 0xFF;
    bad.insert(bad.begin() + static_cast<std::ptrdiff_t>(data) + 1, 0x00);
    bad[data + 2] = 0xFF;
    bad.insert(bad.begin() + static_cast<std::ptrdiff_t>(data) + 3, 0x00);
    for (int pieces : { 1, 4 })
        EXPECT_FALSE(Scan(bad, pieces)) << pieces;
}

// Data after the end of the picture (a second picture appended, as cameras
// do) is no part of the scan.
TEST(JpegEntropyScan, TrailingDataAfterTheEndIsLeftAlone)
{
    std::vector<std::uint8_t> bytes = EncodeJpeg({ .Width = 500, .Height = 400 });
    const std::vector<std::uint8_t> appended
        = EncodeJpeg({ .Width = 320, .Height = 240, .Quality = 70 });
    const auto expected = LibjpegPredictors(bytes);
    bytes.insert(bytes.end(), appended.begin(), appended.end());
    for (int pieces = 1; pieces <= 8; ++pieces) {
        const std::optional<TEntropyScan> scan = Scan(bytes, pieces);
        ASSERT_TRUE(scan.has_value()) << pieces;
        for (std::size_t r = 0; r < expected.size(); ++r)
            if (scan->Rows[r]) {
                EXPECT_EQ(scan->Rows[r]->Predictors, expected[r]) << pieces << " pieces, row " << r;
            }
        EXPECT_TRUE(scan->Rows[0]);
    }
}

// A thread decodes two pieces side by side, each with its own state, and
// takes the next piece for whichever is done first: pieces of different
// lengths, one giving up (a code that does not exist, a marker, the data's
// end) while the other goes on, must find exactly what the same pieces find
// decoded one at a time, on clean and on damaged data.
TEST_P(JpegEntropyScanRows, PiecesSideBySideFindWhatPiecesOneAtATimeFind)
{
    const TScanCase& c = GetParam();
    const std::vector<std::uint8_t> whole = EncodeForScan(c.Encoding, c.Picture);
    const std::size_t data = ScanDataStart(whole);
    std::vector<std::vector<std::uint8_t>> files { whole };
    for (const double at : { 0.3, 0.55, 0.9 }) {
        const auto cut
            = data + static_cast<std::size_t>(static_cast<double>(whole.size() - data) * at);
        files.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        std::vector<std::uint8_t> marker = whole;
        marker[cut] = 0xFF;
        marker[cut + 1] = 0xD5;
        files.push_back(marker);
        std::vector<std::uint8_t> changed = whole;
        for (std::size_t i = cut; i < cut + 6; ++i)
            changed[i] = 0xFE; // no table has a code of all ones
        files.push_back(changed);
    }
    for (std::size_t f = 0; f < files.size(); ++f) {
        const std::vector<std::uint8_t>& bytes = files[f];
        TSpanReader header(bytes);
        const std::optional<TJpegLayout> layout = ReadJpegLayout(header);
        ASSERT_TRUE(layout.has_value());
        const auto readerFor = [&] { return std::make_unique<TSpanReader>(bytes); };
        for (int pieces = 2; pieces <= 7; ++pieces) {
            const auto apart = ScanEntropyInPieces(*layout, readerFor, bytes.size(), 1, pieces, 1);
            const auto side = ScanEntropyInPieces(*layout, readerFor, bytes.size(), 1, pieces, 2);
            EXPECT_TRUE(side == apart) << "file " << f << ", " << pieces << " pieces";
            const auto threads
                = ScanEntropyInPieces(*layout, readerFor, bytes.size(), 2, pieces, 2);
            EXPECT_TRUE(threads == apart) << "file " << f << ", " << pieces << " pieces";
            if (f == 0 && c.EveryRow) {
                ASSERT_TRUE(side.has_value()) << pieces;
                EXPECT_TRUE(side->ToTheEnd);
            }
        }
    }
}

// The distance to synchronisation over the scan cases, for the README.
TEST(JpegEntropyScan, PiecesFallIntoStepSoon)
{
    std::uint64_t worstBits = 0;
    long long worstSymbols = 0, symbols = 0;
    std::uint64_t bits = 0;
    int count = 0;
    for (const TScanCase& c : ScanCases) {
        const std::vector<std::uint8_t> bytes = EncodeForScan(c.Encoding, c.Picture);
        if (!c.EveryRow)
            continue;
        for (int pieces = 2; pieces <= 8; ++pieces) {
            const std::optional<TEntropyScan> scan = Scan(bytes, pieces);
            ASSERT_TRUE(scan.has_value());
            for (const TSyncDistance& d : scan->Distances) {
                worstBits = std::max(worstBits, d.Bits);
                worstSymbols = std::max(worstSymbols, d.Symbols);
                bits += d.Bits;
                symbols += d.Symbols;
                ++count;
            }
        }
    }
    ASSERT_GT(count, 0);
    std::printf("synchronised %d times: mean %.1f bits, %.1f symbols; at most %llu bits, %lld "
                "symbols\n",
        count, static_cast<double>(bits) / count, static_cast<double>(symbols) / count,
        static_cast<unsigned long long>(worstBits), worstSymbols);
}

} // namespace
} // namespace lumivane

namespace lumivane {
namespace {

// Every row as BGR bytes, as a sink receives them.
class TRowsSink final : public TRowSink {
public:
    void Begin(int width, int height) override
    {
        FWidth = width;
        Rows.assign(static_cast<std::size_t>(height), {});
    }
    void Row(int y, const std::uint8_t* bgr) override
    {
        Rows.at(static_cast<std::size_t>(y)).assign(bgr, bgr + std::ptrdiff_t { FWidth } * 3);
    }
    std::vector<std::vector<std::uint8_t>> Rows;

private:
    int FWidth = 0;
};

// A band started from the scan delivers the single decoder's rows, from
// every MCU row on, for every sampling.
TEST_P(JpegEntropyScanRows, BandsFromEveryRowGiveTheSingleDecodersRows)
{
    const TScanCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = EncodeForScan(c.Encoding, c.Picture);
    TSpanReader whole(bytes);
    TRowsSink single;
    DecodeJpeg(whole, single);
    const auto readerFor = [&] { return std::unique_ptr<TByteReader>(new TSpanReader(bytes)); };
    const std::optional<TScanBands> bands = TScanBands::Make(readerFor, 3);
    if (!c.EveryRow) {
        EXPECT_FALSE(bands.has_value());
        return;
    }
    ASSERT_TRUE(bands.has_value());
    const int mcuHeight = bands->Layout().McuHeight;
    int started = 0, tried = 0;
    for (int first = 2 * mcuHeight; first < c.Encoding.Height;
         first += std::max(1, mcuHeight / 3)) {
        ++tried;
        TRowsSink band;
        band.Begin(c.Encoding.Width, c.Encoding.Height);
        const int last = std::min(c.Encoding.Height - 1, first + 2 * mcuHeight);
        if (!bands->Decode(readerFor, band, first, last))
            continue;
        ++started;
        for (int y = first; y <= last; ++y)
            ASSERT_EQ(band.Rows[y], single.Rows[y]) << "band from " << first << ", row " << y;
    }
    if (c.Picture == TScanPicture::Gradient) {
        EXPECT_LT(started, tried);
    } else if (c.EveryRow) {
        EXPECT_EQ(started, tried);
    }
}

// A band's stream whose rest is the file's bytes as they are (ZRLs put
// before ends of block in its first MCUs) decodes to the same picture as the
// one whose rest is shifted bit by bit, from every MCU row; most rows can be
// brought onto whole bytes where the tables have a ZRL code.
TEST_P(JpegEntropyScanRows, AlignedAndShiftedStreamsDecodeAlike)
{
    const TScanCase& c = GetParam();
    if (!c.EveryRow)
        return;
    const std::vector<std::uint8_t> bytes = EncodeForScan(c.Encoding, c.Picture);
    const TReaderFor readerFor
        = [&] { return std::unique_ptr<TByteReader>(new TSpanReader(bytes)); };
    TSpanReader head(bytes);
    const std::optional<TJpegLayout> layout = ReadJpegLayout(head);
    ASSERT_TRUE(layout.has_value());
    const std::optional<TEntropyScan> scan = Scan(bytes, 3);
    ASSERT_TRUE(scan.has_value());
    int aligned = 0, opened = 0;
    for (int row = 1; row < layout->McuRows; ++row) {
        const std::optional<TMcuStart>& start = scan->Rows[static_cast<std::size_t>(row)];
        ASSERT_TRUE(start.has_value()) << "row " << row;
        std::unique_ptr<TJpegScanStream> streams[2] = {
            TJpegScanStream::Open(*layout, readerFor, row, *start, true),
            TJpegScanStream::Open(*layout, readerFor, row, *start, false),
        };
        if (!streams[0]) {
            EXPECT_FALSE(streams[1]) << "row " << row;
            continue;
        }
        ASSERT_TRUE(streams[1]) << "row " << row;
        EXPECT_FALSE(streams[1]->Aligned());
        ++opened;
        aligned += streams[0]->Aligned() ? 1 : 0;
        TRowsSink rows[2];
        for (int k = 0; k < 2; ++k)
            DecodeJpeg(*streams[k], rows[k]);
        ASSERT_EQ(rows[0].Rows, rows[1].Rows) << "row " << row;
    }
    if (c.Picture == TScanPicture::Gradient) {
        // Optimised tables for a picture without long runs of zeros have no
        // ZRL code: every stream is shifted.
        EXPECT_EQ(aligned, 0);
    } else {
        EXPECT_EQ(opened, layout->McuRows - 1);
        EXPECT_GT(aligned, opened / 2);
    }
}

// The whole path, as a frame decodes: every decoder count gives the single
// decoder's bytes, at the stored size and reduced, for every case above; the
// samplings (the odd sizes among them) also turned by every Exif orientation
// (0: no Exif segment), the others as stored.
TEST_P(JpegEntropyScanRows, EveryDecoderCountGivesTheSingleDecodersBytes)
{
    const TScanCase& c = GetParam();
    const bool turned = std::string_view(c.Name).starts_with("Sampling");
    for (int orientation = turned ? 0 : 1; orientation <= (turned ? 8 : 1); ++orientation) {
        TJpegEncoding encoding = c.Encoding;
        encoding.Orientation = orientation;
        const std::vector<std::uint8_t> bytes = EncodeForScan(encoding, c.Picture);
        const TReaderFor readerFor
            = [&] { return std::unique_ptr<TByteReader>(new TSpanReader(bytes)); };
        for (const TSize target : { TSize { c.Encoding.Width, c.Encoding.Height },
                 TSize { c.Encoding.Width * 2 / 5 + 1, c.Encoding.Height * 3 / 7 + 1 } }) {
            const auto zoomed = [&](int decoders) {
                TBitmap24 output;
                DecodeJpegZoomed(
                    readerFor, [&](int, int) { return target; },
                    [&](TSize size) {
                        output = TBitmap24(size.Width, size.Height);
                        return output.Span();
                    },
                    [decoders](TBandKind) { return decoders; }, 1);
                return output;
            };
            const TBitmap24 single = zoomed(1);
            for (int decoders = 2; decoders <= 8; ++decoders)
                EXPECT_TRUE(SameImage(zoomed(decoders).View(), single.View()))
                    << decoders << " decoders, orientation " << orientation << ", to "
                    << target.Width << "x" << target.Height;
        }
    }
}

// The scan reads the data only down to the last band's start, so the data
// below it is seen first by that band: cut short there, or damaged there (a
// marker, stray bytes, a byte changed), the picture and the message are
// still the single decoder's, whether the band's stream is the file's bytes
// (standard tables) or shifted and checked through to the end (optimised
// tables without a ZRL code).
TEST(JpegEntropyScan, DamageBelowTheLastBandsStartIsTheSingleDecoders)
{
    struct TOutcome {
        TBitmap24 Picture;
        std::string Error;
    };
    const auto zoomed = [](const std::vector<std::uint8_t>& bytes, int decoders) {
        TOutcome outcome;
        try {
            DecodeJpegZoomed([&] { return std::unique_ptr<TByteReader>(new TSpanReader(bytes)); },
                [](int w, int h) {
                    return TSize { w * 2 / 3, h * 2 / 3 };
                },
                [&](TSize size) {
                    outcome.Picture = TBitmap24(size.Width, size.Height);
                    return outcome.Picture.Span();
                },
                [decoders](TBandKind) { return decoders; }, 1);
        } catch (const EError& error) {
            outcome.Error = error.what();
        }
        return outcome;
    };
    const std::pair<TJpegEncoding, TScanPicture> files[] = {
        { { .Width = 611, .Height = 437 }, TScanPicture::Wavy },
        { { .Width = 533, .Height = 411, .Sampling = Sampling422, .Quality = 95 },
            TScanPicture::Wavy },
        { { .Width = 640, .Height = 480, .OptimizedHuffman = true }, TScanPicture::Gradient },
    };
    for (const auto& [encoding, picture] : files) {
        const std::vector<std::uint8_t> whole = EncodeForScan(encoding, picture);
        const std::size_t data = ScanDataStart(whole);
        std::vector<std::vector<std::uint8_t>> damaged;
        for (const double at : { 0.8, 0.9, 0.97, 0.995 }) {
            const auto cut
                = data + static_cast<std::size_t>(static_cast<double>(whole.size() - data) * at);
            damaged.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            std::vector<std::uint8_t> marker = whole;
            marker[cut] = 0xFF;
            marker[cut + 1] = 0xD3;
            damaged.push_back(marker);
            std::vector<std::uint8_t> changed = whole;
            changed[cut] ^= 0x5A;
            damaged.push_back(changed);
            std::vector<std::uint8_t> stray = whole;
            stray.insert(stray.begin() + static_cast<std::ptrdiff_t>(cut), { 0x12, 0x34, 0x56 });
            damaged.push_back(stray);
        }
        for (std::size_t d = 0; d < damaged.size(); ++d) {
            const TOutcome single = zoomed(damaged[d], 1);
            for (int decoders = 3; decoders <= 8; decoders += 5) {
                const TOutcome banded = zoomed(damaged[d], decoders);
                EXPECT_EQ(banded.Error, single.Error) << "damage " << d;
                if (single.Error.empty() && banded.Error.empty()) {
                    EXPECT_TRUE(SameImage(banded.Picture.View(), single.Picture.View()))
                        << encoding.Width << "x" << encoding.Height << ", damage " << d << ", "
                        << decoders << " decoders";
                }
            }
        }
    }
}

} // namespace
} // namespace lumivane
