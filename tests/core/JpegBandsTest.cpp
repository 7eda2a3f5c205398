#include "JpegBands.h"

#include "JpegBandStart.h"
#include "JpegDecoder.h"

#include "Error.h"
#include "JpegEncoder.h"
#include "TestData.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace lumivane {
namespace {

using namespace lumivane::test;

// A reader that, past the first kilobyte (the headers), hands out a little
// at a time, slowly: the decoder reading it is far slower than the others.
class TSlowReader final : public TByteReader {
public:
    // Past its first kilobyte it waits until `opened` reaches `waitFor` (when
    // that is given), then reads on at full speed; otherwise it reads 64
    // bytes at a time, pausing before each.
    TSlowReader(std::span<const std::uint8_t> bytes, const std::atomic<int>& opened, int waitFor)
        : FReader(bytes)
        , FOpened(opened)
        , FWaitFor(waitFor)
    {
    }
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override
    {
        if (FRead >= 1024 && FWaitFor > 0 && !FWaited) {
            WaitUntil([&] { return FOpened.load() >= FWaitFor; }, 10s);
            FWaited = true;
        } else if (FRead >= 1024 && FWaitFor == 0) {
            std::this_thread::sleep_for(200us);
            size = std::min<std::size_t>(size, 64);
        }
        const std::size_t got = FReader.Read(buffer, std::min<std::size_t>(size, 1024));
        FRead += got;
        return got;
    }
    std::uint64_t SkipBytes(std::uint64_t size) override { return FReader.SkipBytes(size); }
    std::optional<std::uint64_t> Length() const override { return FReader.Length(); }

private:
    TSpanReader FReader;
    const std::atomic<int>& FOpened;
    const int FWaitFor;
    bool FWaited = false;
    std::size_t FRead = 0;
};

// Readers over one file in memory, counted: one per decoder. With SlowFirst
// the first one opened (the first decoder's) is slow; with WaitForOpened it
// stops after its first kilobyte until the file has been opened that often.
struct TFile {
    std::vector<std::uint8_t> Bytes;
    mutable std::atomic<int> Opened { 0 };
    bool SlowFirst = false;
    int WaitForOpened = 0;

    TReaderFor ReaderFor() const
    {
        return [this]() -> std::unique_ptr<TByteReader> {
            if (Opened++ == 0 && SlowFirst)
                return std::make_unique<TSlowReader>(Bytes, Opened, WaitForOpened);
            return std::make_unique<TSpanReader>(Bytes);
        };
    }
};

// The picture resampled to target with `decoders` decoders (1: the single
// decoder streaming into the resampler on one thread), restart bands cut into
// `slices` slices (0: as the picture's height has them).
TBitmap24 Zoomed(const TFile& file, TSize target, int decoders, int slices = 0)
{
    TBitmap24 output;
    DecodeJpegZoomed(
        file.ReaderFor(), [&](int, int) { return target; },
        [&](TSize size) {
            output = TBitmap24(size.Width, size.Height);
            return output.Span();
        },
        [decoders, slices](TBandKind) {
            TBandDecoders choice(decoders);
            choice.Slices = slices;
            return choice;
        },
        1);
    return output;
}

// How a decode failed: its message, and whether the output had been asked
// for by then (a fault in the scan shows only once the picture is started).
struct TFailure {
    std::string Message;
    bool OutputMade = false;
    bool operator==(const TFailure&) const = default;
};

void PrintTo(const TFailure& failure, std::ostream* out)
{
    *out << failure.Message
         << (failure.OutputMade ? " (after the output)" : " (before the output)");
}

std::optional<TFailure> ZoomFailure(const TFile& file, TSize target, int decoders)
{
    TBitmap24 output;
    bool made = false;
    try {
        DecodeJpegZoomed(
            file.ReaderFor(), [&](int, int) { return target; },
            [&](TSize size) {
                made = true;
                output = TBitmap24(size.Width, size.Height);
                return output.Span();
            },
            [decoders](TBandKind) { return decoders; }, 1);
    } catch (const EError& error) {
        return TFailure { error.what(), made };
    }
    return std::nullopt;
}

// The threads of this process, where the system shows them.
std::optional<int> ThreadsRunning()
{
#if defined(__linux__)
    std::error_code error;
    int count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    if (!error)
        return count;
#endif
    return std::nullopt;
}

// The threads running once those that were joined have left: a joined
// thread's entry in /proc goes a moment after the join returns, so the count
// is read again until it is `expected`, for at most two seconds. A thread
// left running stays, and is counted.
std::optional<int> ThreadsAfterJoin(std::optional<int> expected)
{
    std::optional<int> count;
    WaitUntil([&] { return (count = ThreadsRunning()) == expected; }, 2s);
    return count;
}

// What is done to a file's restart markers: to the one nearest Fault's
// share of them.
enum class TMarkerFault {
    None,
    DriZero, // a DRI segment of 0 (no restarts) before the scan, the markers gone
    Missing, // one marker taken out
    EightMissing, // eight in a row taken out: the numbers still run on
    Doubled, // one marker twice
    OutOfOrder, // two markers' numbers swapped
    Foreign, // a marker that is no restart marker in its place
};

struct TBandCase {
    const char* Name;
    TJpegEncoding Encoding;
    bool InBands = true; // the file is one the bands decode
    double CutAt = 0; // > 0: only this share of the file is kept
    double GarbleAt = 0; // > 0: 16 random bytes written over the file there
    TMarkerFault Fault = TMarkerFault::None;
    double FaultAt = 0.45;
    bool GarbleWithoutMarkers = false; // the random bytes are never 0xFF
    // A band that meets a marker it does not expect above its start (or the
    // file's end) opens the file again and skips from the top.
    bool MayReopen = false;
};

// Where the restart markers are in the file.
std::vector<std::size_t> RestartMarkers(const std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 2;
    while (at + 4 < bytes.size() && !(bytes[at] == 0xFF && bytes[at + 1] == 0xDA))
        at += 2 + (static_cast<std::size_t>(bytes[at + 2]) << 8 | bytes[at + 3]);
    std::vector<std::size_t> markers;
    for (; at + 1 < bytes.size(); ++at)
        if (bytes[at] == 0xFF && bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7)
            markers.push_back(at);
    return markers;
}

void ApplyFault(std::vector<std::uint8_t>& bytes, TMarkerFault fault, double faultAt)
{
    const std::vector<std::size_t> markers = RestartMarkers(bytes);
    if (fault == TMarkerFault::None)
        return;
    ASSERT_GT(markers.size(), 10u);
    const auto pick = static_cast<std::size_t>(faultAt * static_cast<double>(markers.size()));
    const auto at = static_cast<std::ptrdiff_t>(markers[pick]);
    switch (fault) {
    case TMarkerFault::None:
        break;
    case TMarkerFault::DriZero: {
        // The DRI segment becomes one of 0, and every marker goes.
        for (auto it = markers.rbegin(); it != markers.rend(); ++it)
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(*it),
                bytes.begin() + static_cast<std::ptrdiff_t>(*it) + 2);
        for (std::size_t i = 2; i + 5 < bytes.size(); ++i)
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xDD) {
                bytes[i + 4] = bytes[i + 5] = 0;
                return;
            }
        FAIL() << "no DRI segment";
    }
    case TMarkerFault::Missing:
        bytes.erase(bytes.begin() + at, bytes.begin() + at + 2);
        break;
    case TMarkerFault::EightMissing:
        ASSERT_GT(markers.size(), pick + 8);
        for (std::size_t k = pick + 8; k-- > pick;)
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(markers[k]),
                bytes.begin() + static_cast<std::ptrdiff_t>(markers[k]) + 2);
        break;
    case TMarkerFault::Doubled:
        bytes.insert(bytes.begin() + at, { bytes[markers[pick]], bytes[markers[pick] + 1] });
        break;
    case TMarkerFault::OutOfOrder:
        std::swap(bytes[markers[pick] + 1], bytes[markers[pick + 1] + 1]);
        break;
    case TMarkerFault::Foreign:
        bytes[markers[pick] + 1] = 0xD9; // an end of the picture amid the scan
        break;
    }
}

const TBandCase BandCases[] = {
    { "Sampling420", { .Width = 203, .Height = 150 } },
    { "Sampling422", { .Width = 190, .Height = 133, .Sampling = Sampling422 } },
    { "Sampling444", { .Width = 171, .Height = 120, .Sampling = Sampling444 } },
    { "Sampling440", { .Width = 150, .Height = 140, .Sampling = Sampling440 } },
    { "Grayscale", { .Width = 160, .Height = 121, .Space = JCS_GRAYSCALE }, false },
    { "Cmyk", { .Width = 120, .Height = 90, .Sampling = Sampling444, .Space = JCS_CMYK } },
    { "Ycck", { .Width = 131, .Height = 97, .Space = JCS_YCCK } },
    { "RestartEveryRow", { .Width = 200, .Height = 147, .RestartRows = 1 } },
    { "RestartEveryFiveMcus", { .Width = 197, .Height = 150, .RestartMcus = 5 } },
    { "OddHeight", { .Width = 97, .Height = 61 } },
    { "HeightBelowTheBands", { .Width = 64, .Height = 5 } },
    { "HeightOfThree", { .Width = 50, .Height = 3, .Sampling = Sampling444 } },
    { "Progressive", { .Width = 160, .Height = 120, .Progressive = true }, false },
    { "ExifUpright", { .Width = 150, .Height = 100, .Orientation = 1 } },
    // Stored on its side: each band's stored rows are a run of upright columns.
    { "ExifTurned", { .Width = 150, .Height = 100, .Orientation = 6 } },
    { "CutHalfway", { .Width = 203, .Height = 150 }, true, 0.5 },
    { "CutWithRestarts", { .Width = 200, .Height = 147, .RestartRows = 2 }, true, 0.7, 0,
        TMarkerFault::None, 0, false, true },
    { "Arithmetic", { .Width = 203, .Height = 150, .Arithmetic = true } },
    { "ArithmeticRestarts", { .Width = 200, .Height = 147, .RestartMcus = 3, .Arithmetic = true } },
    { "ArithmeticProgressive",
        { .Width = 160, .Height = 120, .Progressive = true, .Arithmetic = true }, false },
    { "ArithmeticCut", { .Width = 203, .Height = 150, .Arithmetic = true }, true, 0.6 },
    // Garbage in the scan: the decoder warns, resynchronises, and goes on.
    { "GarbledScan", { .Width = 203, .Height = 150 }, true, 0, 0.4 },
    { "GarbledScanRestarts", { .Width = 200, .Height = 147, .RestartRows = 2 }, true, 0, 0.3,
        TMarkerFault::None, 0, false, true },
    { "GarbledArithmetic", { .Width = 203, .Height = 150, .Arithmetic = true }, true, 0, 0.5 },
    { "GarbledProgressive", { .Width = 160, .Height = 120, .Progressive = true }, false, 0, 0.6 },
    // Restart intervals start bands: every row, every few rows, every few
    // MCUs (so only some rows begin an interval), every MCU, and the
    // samplings whose MCU rows are 8 rows high.
    { "RestartFiveRows", { .Width = 230, .Height = 301, .RestartRows = 5 } },
    { "RestartSevenMcus", { .Width = 251, .Height = 277, .RestartMcus = 7 } },
    { "RestartFourMcus", { .Width = 256, .Height = 260, .RestartMcus = 4 } },
    { "RestartEveryMcu", { .Width = 181, .Height = 203, .RestartMcus = 1 } },
    { "RestartEveryRow422",
        { .Width = 190, .Height = 233, .Sampling = Sampling422, .RestartRows = 1 } },
    { "RestartEveryRow444",
        { .Width = 171, .Height = 220, .Sampling = Sampling444, .RestartRows = 1 } },
    { "RestartEveryRow440",
        { .Width = 150, .Height = 240, .Sampling = Sampling440, .RestartRows = 1 } },
    { "RestartEveryRowCmyk",
        { .Width = 120,
            .Height = 190,
            .Sampling = Sampling444,
            .Space = JCS_CMYK,
            .RestartRows = 1 } },
    { "RestartEveryRowOdd", { .Width = 97, .Height = 161, .RestartRows = 1 } },
    // Turned by the Exif orientation: slices of stored rows are runs of
    // output rows read bottom-up, or of output columns.
    { "RestartEveryRowUpsideDown",
        { .Width = 200, .Height = 247, .RestartRows = 1, .Orientation = 3 } },
    { "RestartEveryRowOnItsSide",
        { .Width = 200, .Height = 247, .RestartRows = 1, .Orientation = 6 } },
    // Data of several reads (64 KB each), so bands start at intervals found
    // past the first.
    { "RestartEveryRowLarge", { .Width = 1001, .Height = 1203, .RestartRows = 1 } },
    { "DriZero", { .Width = 200, .Height = 247, .RestartRows = 1 }, true, 0, 0,
        TMarkerFault::DriZero },
    { "MarkerMissing", { .Width = 200, .Height = 247, .RestartRows = 1 }, true, 0, 0,
        TMarkerFault::Missing, 0.45, false, true },
    { "EightMarkersMissing", { .Width = 200, .Height = 247, .RestartRows = 1 }, true, 0, 0,
        TMarkerFault::EightMissing, 0.3, false, true },
    { "MarkerDoubled", { .Width = 200, .Height = 247, .RestartRows = 1 }, true, 0, 0,
        TMarkerFault::Doubled, 0.45, false, true },
    { "MarkersOutOfOrder", { .Width = 200, .Height = 247, .RestartMcus = 4 }, true, 0, 0,
        TMarkerFault::OutOfOrder, 0.45, false, true },
    { "ForeignMarker", { .Width = 200, .Height = 247, .RestartRows = 1 }, true, 0, 0,
        TMarkerFault::Foreign, 0.45, false, true },
    { "CutInsideAnInterval", { .Width = 200, .Height = 247, .RestartRows = 3 }, true, 0.62, 0,
        TMarkerFault::None, 0, false, true },
    { "DamagedInsideAnInterval", { .Width = 200, .Height = 247, .RestartRows = 1 }, true, 0, 0.55,
        TMarkerFault::None, 0, true },
    { "DamagedWithMarkers", { .Width = 200, .Height = 247, .RestartRows = 1 }, true, 0, 0.35,
        TMarkerFault::None, 0, false, true },
};

void PrintTo(const TBandCase& c, std::ostream* out)
{
    *out << c.Name << " " << c.Encoding.Width << "x" << c.Encoding.Height;
}

class JpegBandsExact : public ::testing::TestWithParam<TBandCase> { };

// Every band count gives the single decoder's bytes: the same size, the
// size reduced so rows are skipped, and enlarged so bands share rows.
// The case's file: encoded, then cut, garbled and its markers faulted.
std::vector<std::uint8_t> BytesOf(const TBandCase& c)
{
    std::vector<std::uint8_t> bytes = EncodeJpeg(c.Encoding);
    if (c.CutAt > 0)
        bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * c.CutAt));
    if (c.GarbleAt > 0) {
        std::mt19937 random(7);
        const auto at = static_cast<std::size_t>(static_cast<double>(bytes.size()) * c.GarbleAt);
        for (std::size_t i = at; i < at + 16; ++i)
            bytes[i]
                = static_cast<std::uint8_t>(c.GarbleWithoutMarkers ? random() % 0xFF : random());
    }
    ApplyFault(bytes, c.Fault, c.FaultAt);
    return bytes;
}

TEST_P(JpegBandsExact, EveryBandCountGivesTheSingleDecodersBytes)
{
    const TBandCase& c = GetParam();
    TFile file { BytesOf(c) };
    const TSize targets[] = {
        { c.Encoding.Width, c.Encoding.Height },
        { std::max(1, c.Encoding.Width / 3), std::max(1, c.Encoding.Height * 2 / 7) },
        { c.Encoding.Width * 5 / 3, c.Encoding.Height * 5 / 3 },
    };
    for (const TSize target : targets) {
        SCOPED_TRACE("to " + std::to_string(target.Width) + "x" + std::to_string(target.Height));
        const TBitmap24 single = Zoomed(file, target, 1);
        EXPECT_EQ(file.Opened.exchange(0), 1);
        for (int decoders = 1; decoders <= 8; ++decoders) {
            EXPECT_TRUE(SameImage(Zoomed(file, target, decoders).View(), single.View()))
                << decoders << " decoders";
            const int opened = file.Opened.exchange(0);
            if (!c.InBands || decoders == 1 || target.Height == 1)
                EXPECT_EQ(opened, 1) << decoders << " decoders";
            else if ((c.Encoding.RestartRows == 0 && c.Encoding.RestartMcus == 0)
                || c.Fault == TMarkerFault::DriZero || c.Encoding.Arithmetic)
                // the last bands are short, and may be left without an output row;
                // the entropy scan reads the headers once more and each of its
                // pieces once
                EXPECT_TRUE(opened >= 2
                    && opened
                        <= std::min(decoders, target.Height) * (c.MayReopen ? 2 : 1) + decoders + 1)
                    << opened << " of " << decoders << " decoders";
            else // with restart markers every run of slices opens the file once
                 // (twice where it meets a marker out of order), a decoder done
                 // early starts another run (slices are two MCU rows or more), and
                 // one pass finds every run's interval, through the reader that read
                 // the headers, and in a file of several pieces through one more of
                 // each other band
                EXPECT_TRUE(opened >= 2
                    && opened <= (decoders + c.Encoding.Height / 16) * (c.MayReopen ? 2 : 1) + 1
                            + (file.Bytes.size() > MinRestartPieceBytes ? decoders - 2 : 0))
                    << opened << " of " << decoders << " decoders";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, JpegBandsExact, ::testing::ValuesIn(BandCases),
    [](const auto& info) { return std::string(info.param.Name); });

// Decoders done early take over the far end of a slower one's share: with
// the first decoder reading slowly, the others start again at restart
// intervals in its share, and the picture stays the single decoder's, in
// slices of every size, whatever the markers, the file's end or the damage.
TEST(JpegBands, SlicesTakenOverFromASlowDecoderGiveTheSingleDecodersBytes)
{
    for (const TBandCase& c : BandCases) {
        if ((c.Encoding.RestartRows == 0 && c.Encoding.RestartMcus == 0) || c.Encoding.Arithmetic
            || c.Fault == TMarkerFault::DriZero)
            continue;
        SCOPED_TRACE(c.Name);
        TFile file { BytesOf(c) };
        // Only where the intervals begin MCU rows often enough do they start
        // bands (every quarter of the picture or more often).
        TSpanReader header(file.Bytes);
        TJpegDecoder decoder(header);
        decoder.ReadHeader();
        const std::optional<TRestartLayout> layout = decoder.RestartLayout();
        ASSERT_TRUE(layout);
        if (layout->Interval / std::gcd(layout->Interval, layout->McusPerRow) * 4 > layout->McuRows)
            continue;
        // Reduced so that rows two slices read are shared, and so far that
        // rows between them are read by neither (a decoder passes over those).
        for (const TSize target :
            { TSize { std::max(1, c.Encoding.Width / 3), c.Encoding.Height * 2 / 7 },
                TSize { std::max(1, c.Encoding.Width / 8), std::max(1, c.Encoding.Height / 8) } }) {
            const TBitmap24 single = Zoomed(file, target, 1);
            for (const int decoders : { 2, 3, 8 })
                for (const int slices : { 0, decoders * 4 }) {
                    // Without a fault, every decoder starts once and the index
                    // reads the headers; then, with the first decoder stopped
                    // in its share, another one must start again there (with
                    // more decoders the share may lie within the kilobyte read
                    // at full speed). In a file of several index pieces the
                    // bands' scans open it more often, so there the openings
                    // cannot tell.
                    const bool startsAgain = slices > 0 && decoders <= 3
                        && c.Fault == TMarkerFault::None && c.CutAt == 0 && c.GarbleAt == 0
                        && file.Bytes.size() <= MinRestartPieceBytes;
                    file.Opened = 0;
                    file.SlowFirst = true;
                    file.WaitForOpened = startsAgain ? decoders + 2 : 0;
                    const TBitmap24 banded = Zoomed(file, target, decoders, slices);
                    file.SlowFirst = false;
                    EXPECT_TRUE(SameImage(banded.View(), single.View()))
                        << decoders << " decoders, " << slices << " slices";
                    if (startsAgain) {
                        EXPECT_GT(file.Opened.load(), decoders + 1)
                            << decoders << " decoders, " << slices << " slices: no start again";
                    }
                }
        }
    }
}

// The committed files from other encoders, decoded as a frame does.
TEST(JpegBands, FixturesGiveTheSingleDecodersBytes)
{
    for (const char* name : { "baseline.jpg", "truncated.jpg", "ycck.jpg", "grayscale.jpg" }) {
        const TFile file { ReadBytes(DataPath(name)) };
        for (const TSize target : { TSize { 17, 11 }, TSize { 240, 155 } }) {
            const TBitmap24 single = Zoomed(file, target, 1);
            for (int decoders = 2; decoders <= 8; ++decoders)
                EXPECT_TRUE(SameImage(Zoomed(file, target, decoders).View(), single.View()))
                    << name << " with " << decoders << " decoders";
        }
    }
}

// Arithmetic coding stores the same coefficients as Huffman coding does, so
// a file and its arithmetic twin are the same picture.
TEST(JpegBands, ArithmeticCodingGivesTheHuffmanTwinsPicture)
{
    for (const TJpegEncoding& encoding : { TJpegEncoding { .Width = 203, .Height = 150 },
             TJpegEncoding {
                 .Width = 203, .Height = 150, .Sampling = Sampling444, .RestartMcus = 4 },
             TJpegEncoding { .Width = 203, .Height = 150, .Progressive = true } }) {
        TJpegEncoding arithmetic = encoding;
        arithmetic.Arithmetic = true;
        const TFile huffman { EncodeJpeg(encoding) };
        const TFile twin { EncodeJpeg(arithmetic) };
        ASSERT_NE(huffman.Bytes, twin.Bytes);
        for (int decoders : { 1, 4 })
            EXPECT_TRUE(SameImage(Zoomed(twin, { 120, 89 }, decoders).View(),
                Zoomed(huffman, { 120, 89 }, decoders).View()))
                << decoders << " decoders, progressive " << encoding.Progressive;
    }
}

// Where the SOS marker is.
std::size_t ScanHeader(const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t at = 2; at + 3 < bytes.size(); ++at)
        if (bytes[at] == 0xFF && bytes[at + 1] == 0xDA)
            return at;
    return 0;
}

// Faults in the header, at the start of the scan and in its middle: every
// band count raises exactly the single decoder's error, at the same point,
// and leaves no thread.
TEST(JpegBands, FailuresAreTheSingleDecodersAndLeaveNoThread)
{
    const std::vector<std::uint8_t> good = EncodeJpeg({ .Width = 203, .Height = 150 });
    const std::size_t sos = ScanHeader(good);
    ASSERT_GT(sos, 0u);
    const std::size_t data
        = sos + 2 + (static_cast<std::size_t>(good[sos + 2]) << 8 | good[sos + 3]);

    std::vector<std::uint8_t> noTable = good;
    // The first component's DC and AC tables become 3, which no DHT defines:
    // refused when the decoder starts.
    noTable[sos + 6] = 0x33;
    std::vector<std::uint8_t> markerInScan = good;
    std::size_t middle = data + (good.size() - data) / 2;
    while (markerInScan[middle - 1] == 0xFF)
        ++middle;
    // A second frame header in the middle of the scan: the rows after it are
    // filled in, and the header is refused when the decoder finishes.
    const std::uint8_t sof[]
        = { 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00 };
    markerInScan.insert(
        markerInScan.begin() + static_cast<std::ptrdiff_t>(middle), std::begin(sof), std::end(sof));
    // The same in a file with restart markers, where bands below the header
    // meet it before their first interval.
    std::vector<std::uint8_t> markerAmidRestarts
        = EncodeJpeg({ .Width = 203, .Height = 150, .RestartRows = 1 });
    const std::vector<std::size_t> markers = RestartMarkers(markerAmidRestarts);
    ASSERT_GT(markers.size(), 4u);
    markerAmidRestarts.insert(
        markerAmidRestarts.begin() + static_cast<std::ptrdiff_t>(markers[markers.size() / 2]),
        std::begin(sof), std::end(sof));
    std::vector<std::uint8_t> unknownComponent = good;
    unknownComponent[sos + 5] = 0x77;
    std::vector<std::uint8_t> noData(good.begin(), good.begin() + 2);

    const struct {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
        bool AfterOutput;
    } cases[] = {
        { "no table", noTable, true },
        { "marker in the scan", markerInScan, true },
        { "marker amid restart intervals", markerAmidRestarts, true },
        { "unknown component in the scan", unknownComponent, false },
        { "nothing after SOI", noData, false },
        { "text", ReadBytes(DataPath("text.jpg")), false },
    };
    // Counted once one decode has run on threads: a runtime may start a
    // thread of its own with the program's first and keep it
    // (ThreadSanitizer does).
    const std::optional<int> threadsAtStart = ThreadsRunning();
    (void)ZoomFailure(TFile { noTable }, { 203, 150 }, 2);
    const std::optional<int> threadsBefore = ThreadsAfterJoin(threadsAtStart);
    for (const auto& c : cases) {
        const TFile file { c.Bytes };
        for (const TSize target : { TSize { 203, 150 }, TSize { 60, 44 } }) {
            const std::optional<TFailure> single = ZoomFailure(file, target, 1);
            ASSERT_TRUE(single.has_value()) << c.Name;
            EXPECT_EQ(single->OutputMade, c.AfterOutput) << c.Name << ": " << single->Message;
            for (int decoders = 2; decoders <= 8; ++decoders) {
                EXPECT_EQ(ZoomFailure(file, target, decoders), single)
                    << c.Name << " with " << decoders << " decoders";
                EXPECT_EQ(ThreadsAfterJoin(threadsBefore), threadsBefore) << c.Name;
            }
        }
    }
}

TEST(JpegBands, StartsBalanceTheSkippedRows)
{
    // Without skipping cost the bands are equal; with it every band's work
    // (skipShare * start + rows) is the same, so later bands are shorter.
    EXPECT_EQ(BandStarts(4000, 4, 0), (std::vector<int> { 0, 1000, 2000, 3000, 4000 }));
    const std::vector<int> starts = BandStarts(4000, 4, 0.4);
    ASSERT_EQ(starts.size(), 5u);
    EXPECT_EQ(starts.front(), 0);
    EXPECT_EQ(starts.back(), 4000);
    for (std::size_t k = 0; k < 4; ++k) {
        const double work = 0.4 * starts[k] + (starts[k + 1] - starts[k]);
        EXPECT_NEAR(work, 0.4 * 0 + starts[1], 1.5) << k;
        if (k > 0) {
            EXPECT_LT(starts[k + 1] - starts[k], starts[k] - starts[k - 1]) << k;
        }
    }
    EXPECT_EQ(BandStarts(5, 1, 0.4), (std::vector<int> { 0, 5 }));
}

// A bound on what skipping may add moves the later bands up in proportion
// until their skipped rows cost no more than the bound at the costliest
// share; starts within it, and a single band, stay as they are.
TEST(JpegBands, StartsKeepWithinTheSkipBudget)
{
    const auto cost = [](const std::vector<int>& starts) {
        double skipped = 0;
        for (std::size_t k = 1; k + 1 < starts.size(); ++k)
            skipped += starts[k];
        return MostSkipShare * skipped / starts.back();
    };
    for (const int bands : { 2, 3, 4 }) {
        const std::vector<int> balanced = BandStarts(4000, bands, 0.45);
        const std::vector<int> bounded = WithinSkipBudget(balanced, 0.3);
        ASSERT_EQ(bounded.size(), balanced.size()) << bands;
        EXPECT_GT(cost(balanced), 0.3) << bands;
        EXPECT_LE(cost(bounded), 0.3) << bands;
        EXPECT_GT(cost(bounded), 0.29) << bands; // no higher than it takes
        EXPECT_EQ(bounded.front(), 0);
        EXPECT_EQ(bounded.back(), 4000);
        for (std::size_t k = 1; k < bounded.size(); ++k)
            EXPECT_LT(bounded[k - 1], bounded[k]) << bands << " bands, start " << k;
        EXPECT_EQ(WithinSkipBudget(balanced, 10), balanced) << bands;
    }
    // Two bands bounded to 0.3 at 0.7 a row: the second starts at 3 / 7.
    EXPECT_EQ(WithinSkipBudget(BandStarts(7000, 2, 0.45), 0.3)[1], 3000);
    EXPECT_EQ(WithinSkipBudget({ 0, 5 }, 0), (std::vector<int> { 0, 5 }));
}

// Restart bands take every core (up to 8); skipping bands take as many as
// still gain for a command, and as many as stay within the CPU bound on a
// tick; scanned bands take every core for a command and none on a tick.
TEST(JpegBands, DecodersAreChosenByWhatTheyGain)
{
    constexpr TDecodeMode Fastest = TDecodeMode::Fastest, Thrifty = TDecodeMode::Thrifty;
    constexpr TBandKind Restart = TBandKind::Restart, Skipping = TBandKind::Skipping,
                        Scanned = TBandKind::Scanned;
    const struct {
        TDecodeMode Mode;
        TBandKind Kind;
        int Cores, Decoders;
    } cases[] = {
        { Fastest, Restart, 1, 1 },
        { Fastest, Restart, 2, 2 },
        { Fastest, Restart, 4, 4 },
        { Fastest, Restart, 8, 8 },
        { Fastest, Restart, 15, 8 },
        { Fastest, Skipping, 0, 1 },
        { Fastest, Skipping, 1, 1 },
        { Fastest, Skipping, 2, 2 },
        { Fastest, Skipping, 3, 3 },
        { Fastest, Skipping, 4, 4 },
        { Fastest, Skipping, 8, 4 },
        { Fastest, Skipping, 15, 4 },
        { Fastest, Scanned, 2, 1 }, // skipping is faster on two
        { Fastest, Scanned, 3, 3 },
        { Fastest, Scanned, 15, 8 },
        { Thrifty, Restart, 2, 2 },
        { Thrifty, Restart, 8, 8 },
        { Thrifty, Skipping, 1, 1 },
        { Thrifty, Skipping, 2, 2 },
        { Thrifty, Skipping, 4, 2 },
        { Thrifty, Skipping, 15, 2 },
        { Thrifty, Scanned, 2, 1 },
        { Thrifty, Scanned, 8, 1 },
    };
    for (const auto& c : cases) {
        const TBandDecoders choice = BandDecoders(c.Mode, c.Kind, c.Cores);
        EXPECT_EQ(choice.Count, c.Decoders)
            << (c.Mode == Fastest ? "fastest" : "thrifty") << ", kind " << static_cast<int>(c.Kind)
            << ", " << c.Cores << " cores";
        // A tick's skipping bands may add only what keeps it within its CPU bound.
        const bool bounded = c.Mode == Thrifty && c.Kind == Skipping;
        EXPECT_EQ(
            choice.SkipBudget, bounded ? ThriftyCpu - 1 : std::numeric_limits<double>::infinity())
            << c.Cores << " cores";
    }
}

// The choice is asked with what the file holds: restart bands where an
// interval begins an MCU row often enough, scanned bands without restart
// markers, skipping bands where neither starts them (or the scan was refused:
// one decoder each), and nothing for a file that one decoder reads.
TEST(JpegBands, DecodersAreAskedHowTheBandsStart)
{
    constexpr TBandKind Restart = TBandKind::Restart, Skipping = TBandKind::Skipping,
                        Scanned = TBandKind::Scanned;
    const struct {
        const char* Name;
        TJpegEncoding Encoding;
        std::vector<TBandKind> Asked;
    } cases[] = {
        { "no restarts", {}, { Scanned } },
        { "every row", { .RestartRows = 1 }, { Restart } },
        { "every five rows", { .RestartRows = 5 }, { Restart } },
        // 26 MCUs a row over 32 rows: an interval of 13 begins every row,
        // one of 8 every fourth, one of 9 only every ninth (too rare).
        { "every 13 MCUs", { .RestartMcus = 13 }, { Restart } },
        { "every 8 MCUs", { .RestartMcus = 8 }, { Restart } },
        { "every 9 MCUs", { .RestartMcus = 9 }, { Skipping } },
        { "arithmetic", { .RestartRows = 1, .Arithmetic = true }, { Scanned, Skipping } },
        { "progressive", { .RestartRows = 1, .Progressive = true }, {} },
        { "grayscale", { .Space = JCS_GRAYSCALE, .RestartRows = 1 }, {} },
    };
    for (const int given : { 4, 1 }) {
        for (const auto& c : cases) {
            TJpegEncoding encoding = c.Encoding;
            encoding.Width = 416;
            encoding.Height = 512;
            const TFile file { EncodeJpeg(encoding) };
            std::vector<TBandKind> asked;
            TBitmap24 output;
            DecodeJpegZoomed(
                file.ReaderFor(),
                [](int, int) {
                    return TSize { 40, 50 };
                },
                [&](TSize size) {
                    output = TBitmap24(size.Width, size.Height);
                    return output.Span();
                },
                [&](TBandKind kind) {
                    asked.push_back(kind);
                    return given;
                },
                1);
            // Refused with one decoder, the scan leaves the bands to skip.
            std::vector<TBandKind> expected = c.Asked;
            if (given == 1 && expected == std::vector<TBandKind> { Scanned })
                expected.push_back(Skipping);
            EXPECT_EQ(asked, expected) << c.Name << ", " << given << " decoders given";
        }
    }
}

} // namespace
} // namespace lumivane
