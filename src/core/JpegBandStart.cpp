#include "JpegBandStart.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

namespace lumivane {

namespace {

constexpr std::size_t Chunk = std::size_t(64) * 1024;
constexpr std::uint8_t Fill = 0xFF;
constexpr std::uint8_t Rst0 = 0xD0;

bool IsRestart(std::uint8_t code)
{
    return code >= Rst0 && code <= Rst0 + 7;
}

} // namespace

std::optional<TScanHead> ReadScanHead(TByteReader& reader)
{
    TScanHead head;
    std::vector<std::uint8_t>& bytes = head.Bytes;
    // Reads until bytes holds at least size bytes.
    auto need = [&](std::size_t size) {
        while (bytes.size() < size) {
            const std::size_t had = bytes.size();
            bytes.resize(had + Chunk);
            const std::size_t got = reader.Read(bytes.data() + had, Chunk);
            bytes.resize(had + got);
            if (got == 0)
                return false;
        }
        return true;
    };
    if (!need(2) || bytes[0] != Fill || bytes[1] != 0xD8)
        return std::nullopt;
    std::size_t at = 2;
    bool frame = false;
    for (;;) {
        if (at + 4 > MaxHeadBytes || !need(at + 4) || bytes[at] != Fill)
            return std::nullopt;
        const std::uint8_t code = bytes[at + 1];
        // Markers without a length (and fill bytes) have no place here in
        // the files bands are made for.
        if (code == Fill || code == 0x01 || code == 0xD8 || code == 0xD9 || IsRestart(code))
            return std::nullopt;
        const std::size_t length = std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        const std::size_t end = at + 2 + length;
        if (length < 2 || end > MaxHeadBytes)
            return std::nullopt;
        if (code == 0xC0 || code == 0xC1) {
            // Precision, then the height.
            if (frame || length < 8 || !need(at + 7))
                return std::nullopt;
            frame = true;
            head.HeightAt = at + 5;
            if (bytes[head.HeightAt] == 0 && bytes[head.HeightAt + 1] == 0)
                return std::nullopt; // the height comes in a DNL marker after the scan
        } else if (code >= 0xC2 && code <= 0xCF && code != 0xC4) {
            return std::nullopt; // progressive, lossless, hierarchical, arithmetic
        } else if (code == 0xDA) {
            if (!frame || !need(end))
                return std::nullopt;
            head.After.assign(bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.end());
            bytes.resize(end);
            return head;
        }
        at = end;
    }
}

std::vector<std::uint8_t> WithFrameHeight(
    std::vector<std::uint8_t> headers, std::size_t heightAt, int height)
{
    headers[heightAt] = static_cast<std::uint8_t>(height >> 8);
    headers[heightAt + 1] = static_cast<std::uint8_t>(height & 0xFF);
    return headers;
}

std::vector<std::uint8_t> WithFrameHeight(const TScanHead& head, int height)
{
    return WithFrameHeight(head.Bytes, head.HeightAt, height);
}

TRestartData::TRestartData(
    std::vector<std::uint8_t> first, std::unique_ptr<TByteReader> source, long long before)
    : FSource(std::move(source))
    , FBuffer(std::move(first))
    , FEnd(FBuffer.size())
    , FAbove(before)
{
}

bool TRestartData::Refill()
{
    FBefore += FEnd;
    FBuffer.resize(Chunk);
    FAt = 0;
    FEnd = FSource->Read(FBuffer.data(), FBuffer.size());
    return FEnd > 0;
}

bool TRestartData::Skip(long long intervals)
{
    // The same reading of the data as libjpeg's: 0xFF 0x00 is a data byte,
    // further 0xFF bytes before a marker's code are fill.
    while (FPassed < intervals) {
        if (FAt == FEnd && !Refill())
            return false;
        if (FSkipAfterFill) {
            while (FAt < FEnd && FBuffer[FAt] == Fill)
                ++FAt;
            if (FAt == FEnd)
                continue;
            const std::uint8_t code = FBuffer[FAt++];
            FSkipAfterFill = false;
            if (code == 0)
                continue;
            if (code != Rst0 + ((FAbove + FPassed) & 7))
                return false;
            ++FPassed;
            continue;
        }
        const auto* found
            = static_cast<const std::uint8_t*>(std::memchr(FBuffer.data() + FAt, Fill, FEnd - FAt));
        if (found == nullptr) {
            FAt = FEnd;
            continue;
        }
        FAt = static_cast<std::size_t>(found - FBuffer.data()) + 1;
        FSkipAfterFill = true;
    }
    Behind(FAbove + intervals);
    return true;
}

void TRestartData::Renumber(std::uint8_t* bytes, std::size_t size)
{
    std::size_t at = 0;
    for (;;) {
        if (FAfterFill) {
            while (at < size && bytes[at] == Fill)
                ++at;
            if (at == size)
                return;
            if (IsRestart(bytes[at]))
                bytes[at] = static_cast<std::uint8_t>(Rst0 + ((bytes[at] - Rst0 - FShift) & 7));
            FAfterFill = false;
            ++at;
        }
        const auto* found = static_cast<std::uint8_t*>(std::memchr(bytes + at, Fill, size - at));
        if (found == nullptr)
            return;
        at = static_cast<std::size_t>(found - bytes) + 1;
        FAfterFill = true;
    }
}

std::size_t TRestartData::Read(std::uint8_t* buffer, std::size_t size)
{
    if (FAt == FEnd && !Refill())
        return 0;
    const std::size_t count = std::min(size, FEnd - FAt);
    std::memcpy(buffer, FBuffer.data() + FAt, count);
    FAt += count;
    if (FShift != 0)
        Renumber(buffer, count);
    return count;
}

TBandReader::TBandReader(std::vector<std::uint8_t> head, std::unique_ptr<TByteReader> rest)
    : FHead(std::move(head))
    , FRest(std::move(rest))
{
}

std::size_t TBandReader::Read(std::uint8_t* buffer, std::size_t size)
{
    if (FAt < FHead.size()) {
        const std::size_t count = std::min(size, FHead.size() - FAt);
        std::memcpy(buffer, FHead.data() + FAt, count);
        FAt += count;
        return count;
    }
    return FRest->Read(buffer, size);
}

TBandStart BandStartFor(const TRestartLayout& layout, int firstRow)
{
    if (layout.Interval <= 0 || layout.McuHeight <= 0 || layout.McusPerRow <= 0)
        return {};
    // The last MCU row that ends an MCU row's height or more above firstRow,
    // and of those the last an interval begins: every `period` rows.
    const int latest = std::min(firstRow / layout.McuHeight - 1, layout.McuRows - 1);
    const int period = layout.Interval / std::gcd(layout.Interval, layout.McusPerRow);
    const int row = latest > 0 ? latest / period * period : 0;
    if (row <= 0)
        return {};
    return { row * layout.McuHeight,
        static_cast<long long>(row) * layout.McusPerRow / layout.Interval };
}

namespace {

// The most pieces the scan for restart markers is cut into (more only for
// files of gigabytes).
constexpr std::uint64_t MaxPieces = 65536;

// What the markers of a piece of entropy-coded data are, read as
// TRestartData::Skip reads the data from the piece's first byte: a marker is
// a 0xFF byte in the piece followed by a code other than 0 (a stuffed data
// byte) and 0xFF (fill), whichever piece that code lies in.
struct TPieceMarkers {
    long long Count = 0; // restart markers from the first, numbered in order
    std::uint8_t First = 0; // the first one's code
    bool Broken = false; // after them comes another marker, or one out of order
};

} // namespace

// Scans the pieces one thread takes, in ascending order, through one reader.
class TRestartIndex::TPieceScanner {
public:
    // The reader stands at file offset `at`, with `read` the bytes before it.
    TPieceScanner(
        std::unique_ptr<TByteReader> reader, std::vector<std::uint8_t> read, std::uint64_t at)
        : FReader(std::move(reader))
        , FBuffer(std::move(read))
        , FStart(at - FBuffer.size())
        , FEnd(at)
    {
    }

    // The markers of the data from file offset start to end.
    TPieceMarkers Scan(std::uint64_t start, std::uint64_t end)
    {
        TPieceMarkers markers;
        if (start > FEnd) {
            const std::uint64_t skipped = FReader->SkipBytes(start - FEnd);
            FStart = FEnd += skipped;
            if (FEnd < start)
                return markers;
        }
        std::uint64_t at = start;
        while (at < end) {
            if (at == FEnd && !Refill())
                break;
            const std::uint64_t limit = std::min(end, FEnd);
            const auto* from = FBuffer.data() + (at - FStart);
            const auto* found = static_cast<const std::uint8_t*>(
                std::memchr(from, Fill, static_cast<std::size_t>(limit - at)));
            if (found == nullptr) {
                at = limit;
                continue;
            }
            at += static_cast<std::uint64_t>(found - from) + 1;
            if (at == FEnd && !Refill())
                break;
            const std::uint8_t code = FBuffer[at - FStart];
            if (code == 0 || code == Fill)
                continue;
            if (IsRestart(code)
                && (markers.Count == 0 || code == Rst0 + ((markers.First + markers.Count) & 7))) {
                if (markers.Count++ == 0)
                    markers.First = code;
                continue;
            }
            markers.Broken = true;
            break;
        }
        return markers;
    }

private:
    bool Refill()
    {
        FStart = FEnd;
        FBuffer.resize(Chunk);
        FEnd += FReader->Read(FBuffer.data(), FBuffer.size());
        return FEnd > FStart;
    }

    std::unique_ptr<TByteReader> FReader;
    std::vector<std::uint8_t> FBuffer;
    std::uint64_t FStart = 0, FEnd = 0; // the file offsets FBuffer holds
};

struct TRestartIndex::TPiece {
    TPieceMarkers Markers;
    bool Done = false;
    long long Before = 0; // markers in order above the piece, once resolved
};

TRestartIndex::TRestartIndex(TReaderFor readerFor, std::vector<long long> intervals,
    std::uint64_t pieceBytes, long long together)
    : FReaderFor(std::move(readerFor))
    , FIntervals(std::move(intervals))
    , FTogether(together >= 0 || FIntervals.empty() ? together : FIntervals.back())
    , FPieceSize(std::max<std::uint64_t>(1, pieceBytes))
{
}

TRestartIndex::~TRestartIndex() = default;

void TRestartIndex::ReadHead()
{
    std::unique_ptr<TByteReader> file = FReaderFor();
    FHead = ReadScanHead(*file);
    if (!FHead)
        return;
    FDataAt = FHead->Bytes.size();
    const std::uint64_t read = FDataAt + FHead->After.size();
    // Without the file's length the data is one piece, to its end.
    const std::optional<std::uint64_t> length = file->Length();
    const std::uint64_t data = length && *length > FDataAt ? *length - FDataAt : 0;
    FPieceSize = length ? std::max(FPieceSize, (data + MaxPieces - 1) / MaxPieces)
                        : std::numeric_limits<std::uint64_t>::max();
    // The first band to scan goes on with this reader, which stands past the headers.
    FFirstScanner = std::make_unique<TPieceScanner>(std::move(file), std::move(FHead->After), read);
    FPieces.resize(length ? static_cast<std::size_t>(
                       std::max<std::uint64_t>(1, (data + FPieceSize - 1) / FPieceSize))
                          : 1);
}

void TRestartIndex::Resolve()
{
    for (; FResolved < FPieces.size() && FPieces[FResolved].Done && !FAllKnown; ++FResolved) {
        TPiece& piece = FPieces[FResolved];
        piece.Before = FInOrder;
        const TPieceMarkers& markers = piece.Markers;
        if (markers.Count > 0 && markers.First != Rst0 + (FInOrder & 7)) {
            FAllKnown = true;
            break;
        }
        FInOrder += markers.Count;
        FAllKnown = markers.Broken;
    }
    if (FResolved == FPieces.size())
        FAllKnown = true;
}

void TRestartIndex::ScanPieces(long long interval)
{
    std::unique_ptr<TPieceScanner> scanner;
    std::unique_lock lock(FLock);
    while (!FAllKnown && FInOrder < std::max(FTogether, interval) && FNextPiece < FPieces.size()) {
        const std::size_t taken = FNextPiece++;
        lock.unlock();
        TPieceMarkers markers;
        // A piece that cannot be read counts as one whose markers end at its
        // start, so that nobody waits for it; the failure is this band's.
        try {
            if (!scanner) {
                {
                    const std::lock_guard first(FLock);
                    scanner = std::move(FFirstScanner);
                }
                if (!scanner)
                    scanner = std::make_unique<TPieceScanner>(
                        FReaderFor(), std::vector<std::uint8_t>(), 0);
            }
            const std::uint64_t start = FDataAt + taken * FPieceSize;
            const std::uint64_t end = taken + 1 == FPieces.size()
                ? std::numeric_limits<std::uint64_t>::max()
                : start + FPieceSize;
            markers = scanner->Scan(start, end);
        } catch (...) {
            lock.lock();
            FPieces[taken].Markers = { .Broken = true };
            FPieces[taken].Done = true;
            Resolve();
            FScanned.notify_all();
            throw;
        }
        lock.lock();
        FPieces[taken].Markers = markers;
        FPieces[taken].Done = true;
        Resolve();
        FScanned.notify_all();
    }
    FScanned.wait(lock, [&] { return FAllKnown || FInOrder >= interval; });
}

std::unique_ptr<TByteReader> TRestartIndex::ReaderFrom(long long interval, int rows, int height)
{
    std::call_once(FHeadRead, [this] { ReadHead(); });
    if (!FHead || (FHead->Bytes[FHead->HeightAt] << 8 | FHead->Bytes[FHead->HeightAt + 1]) != height
        || !std::binary_search(FIntervals.begin(), FIntervals.end(), interval))
        return nullptr;
    ScanPieces(interval);
    // The piece the interval's marker lies in, and the markers above it.
    std::uint64_t start = 0;
    long long before = 0;
    {
        const std::lock_guard lock(FLock);
        if (interval > FInOrder)
            return nullptr;
        const auto piece = std::partition_point(FPieces.begin(),
            FPieces.begin() + static_cast<std::ptrdiff_t>(FResolved),
            [&](const TPiece& p) { return p.Before + p.Markers.Count < interval; });
        start = FDataAt + static_cast<std::uint64_t>(piece - FPieces.begin()) * FPieceSize;
        before = piece->Before;
    }
    std::unique_ptr<TByteReader> file = FReaderFor();
    if (file->SkipBytes(start) != start)
        return nullptr;
    auto data
        = std::make_unique<TRestartData>(std::vector<std::uint8_t>(), std::move(file), before);
    if (!data->Skip(interval - before))
        return nullptr;
    return std::make_unique<TBandReader>(WithFrameHeight(*FHead, height - rows), std::move(data));
}

} // namespace lumivane
