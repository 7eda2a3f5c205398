#pragma once

#include "ByteReader.h"
#include "RowSink.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lumivane {

// A band decoder that starts below the top of a baseline JPEG is handed a
// file of its own: the file's headers with the frame's height cut by the rows
// it leaves out, so libjpeg decodes the bottom of the picture as a picture of
// its own, and then the entropy-coded data from the band's first MCU on.

// The headers of a file, SOI to the end of the first scan header, as stored.
struct TScanHead {
    std::vector<std::uint8_t> Bytes;
    std::size_t HeightAt = 0; // where the frame header's 2-byte height lies in Bytes
    std::vector<std::uint8_t> After; // the bytes read past the head: the scan's first
};

// Reads the headers from reader; the bytes after them are After's, then the
// reader's. Empty unless the file is laid out plainly: SOI, segments with lengths
// and no bytes between them, one baseline or extended Huffman frame header
// (SOF0 or SOF1) with a height, then the scan header; and at most MaxHeadBytes.
std::optional<TScanHead> ReadScanHead(TByteReader& reader);
constexpr std::size_t MaxHeadBytes = std::size_t(4) * 1024 * 1024;

// The headers with the frame's height set to height (1 to 65535).
std::vector<std::uint8_t> WithFrameHeight(const TScanHead& head, int height);
// The same for headers whose frame height's two bytes stand at heightAt.
std::vector<std::uint8_t> WithFrameHeight(
    std::vector<std::uint8_t> headers, std::size_t heightAt, int height);

// A band's sink as the decoder of the picture cut `offset` rows down sees it:
// its rows numbered as the file's.
class TShiftedSink final : public TRowSink {
public:
    TShiftedSink(TRowSink& sink, int offset)
        : FSink(sink)
        , FOffset(offset)
    {
    }
    void Begin(int, int) override { }
    void Row(int y, const std::uint8_t* bgr) override { FSink.Row(y + FOffset, bgr); }
    bool Wants(int y) const override { return FSink.Wants(y + FOffset); }
    bool Ended(int y) const override { return FSink.Ended(y + FOffset); }

private:
    TRowSink& FSink;
    int FOffset;
};

// Entropy-coded data read from a reader that stands at the start of a scan
// with restart markers. Skip moves past the first `intervals` intervals;
// then Read yields the rest of the file as it is, except that every restart
// marker's number is lowered by `intervals` (mod 8), so the first one a
// decoder meets is RST0 and every later one, in order or not, stands to it as
// it stood in the file: libjpeg, which decides what to do at a restart from
// the distance of the marker it meets to the one it expects, does the same.
class TRestartData final : public TByteReader {
public:
    // The data is `first`, then the rest of source; `before` intervals of the
    // scan lie above it, so the next restart marker is RST(before mod 8).
    TRestartData(
        std::vector<std::uint8_t> first, std::unique_ptr<TByteReader> source, long long before = 0);

    // True once the source is past the first `intervals` intervals: their
    // restart markers RST0, RST1, … (from the number `before` gives) came in order, with nothing
    // but entropy-coded data (stuffed bytes, fill bytes before a marker) between them. False on any
    // other marker, or at the end of the file: from there a decoder that read the file from its
    // start would not be at the same MCU as one started here. Called once, before Read. Skip may be
    // called again with more intervals, and goes on from there.
    bool Skip(long long intervals);
    // Where the data stands, in bytes from its start.
    std::uint64_t Position() const { return FBefore + FAt; }
    // For data that starts where an interval does: the first `intervals` of
    // the scan are behind it, and every later marker is renumbered by them.
    void Behind(long long intervals) { FShift = static_cast<int>(intervals % 8); }

    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;

private:
    bool Refill();
    void Renumber(std::uint8_t* bytes, std::size_t size);

    std::unique_ptr<TByteReader> FSource;
    std::vector<std::uint8_t> FBuffer;
    std::size_t FAt = 0, FEnd = 0;
    std::uint64_t FBefore = 0; // bytes of data before FBuffer's
    int FShift = 0; // subtracted from every restart marker's number
    bool FAfterFill = false; // the last byte passed was 0xFF (a marker may follow)
    long long FAbove = 0;
    long long FPassed = 0; // intervals Skip has passed
    bool FSkipAfterFill = false; // Skip's last byte was 0xFF
};

constexpr std::uint64_t MinRestartPieceBytes = std::uint64_t(128) * 1024;

// Readers of a file with restart markers from the intervals that start its
// bands. Where the markers above each such interval lie is found once for all
// bands, by the bands together: the data is cut into pieces, and every band
// that asks scans pieces (each the next not yet taken) until the markers
// found from the top reach the last interval asked for; so with n bands each
// reads about 1 / n of the data above the last band instead of one band
// reading all of it while the others wait. Then each band opens the file at
// the piece its interval lies in and passes the markers from there to it.
class TRestartIndex {
public:
    // The pieces hold pieceBytes or more, few enough that taking one costs
    // next to nothing beside scanning it.
    // The bands that ask scan together down to `together` (the last interval
    // by default: the last band's); one that asks for an interval below it
    // later scans on from there.
    TRestartIndex(TReaderFor readerFor, std::vector<long long> intervals,
        std::uint64_t pieceBytes = MinRestartPieceBytes, long long together = -1);
    ~TRestartIndex();
    TRestartIndex(const TRestartIndex&) = delete;
    TRestartIndex& operator=(const TRestartIndex&) = delete;

    // A reader of the file at the start of `interval` (one of those given), with
    // the headers, as TBandReader's head, the file's with the frame of `height`
    // rows cut by `rows`; empty when the file's headers are not plain (see
    // ReadScanHead) or the markers above the interval are not in order (see
    // TRestartData::Skip).
    std::unique_ptr<TByteReader> ReaderFrom(long long interval, int rows, int height);

private:
    struct TPiece;
    class TPieceScanner;
    void ReadHead();
    void ScanPieces(long long interval);
    // Under FLock: the markers from the top, found in order, that the pieces
    // scanned so far tell of; FAllKnown once no more will be found.
    void Resolve();

    TReaderFor FReaderFor;
    std::vector<long long> FIntervals;
    long long FTogether;
    std::once_flag FHeadRead;
    std::optional<TScanHead> FHead;
    std::uint64_t FDataAt = 0; // where the entropy-coded data begins
    std::unique_ptr<TPieceScanner> FFirstScanner; // the reader that read the headers
    std::vector<TPiece> FPieces;
    std::uint64_t FPieceSize = 0;
    std::mutex FLock;
    std::condition_variable FScanned;
    std::size_t FNextPiece = 0; // the next piece nobody has taken
    std::size_t FResolved = 0; // pieces from the top whose markers are counted in FInOrder
    long long FInOrder = 0; // markers from the top, in order
    bool FAllKnown = false; // no marker after the FInOrder-th is in order
};

// Bytes from a head, then from a reader.
class TBandReader final : public TByteReader {
public:
    TBandReader(std::vector<std::uint8_t> head, std::unique_ptr<TByteReader> rest);
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;

private:
    std::vector<std::uint8_t> FHead;
    std::size_t FAt = 0;
    std::unique_ptr<TByteReader> FRest;
};

// Where a file's restart intervals let bands start, from its frame and scan:
// an interleaved scan of McusPerRow x McuRows MCUs, McuHeight rows each, with
// a restart interval every Interval MCUs.
struct TRestartLayout {
    int Interval = 0;
    int McusPerRow = 0;
    int McuRows = 0;
    int McuHeight = 0;
};

// Where a band that needs source rows from `firstRow` on starts: the last
// MCU row that an interval begins, at least one MCU row above firstRow (the
// upsampler reads the chroma row above, which a picture cut there lacks),
// and the interval that begins it. Rows is 0 when no such row lies below the
// top (the band then decodes from the file's start).
struct TBandStart {
    int Rows = 0; // source rows above the band's picture
    long long Interval = 0; // intervals above it
};
TBandStart BandStartFor(const TRestartLayout& layout, int firstRow);

} // namespace lumivane
