#include "JpegEntropyScan.h"

#include "JpegEntropyBits.h"
#include "JpegMcuLanes.h"
#include "Parallel.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace lumivane {

namespace {

// How many MCUs a piece decodes past its end, looking for an MCU start that
// the next piece's decoding shares. Over the test pictures and the bench
// pictures two decoders agree within a few blocks (README: the scan); a piece
// that has not met the next one's decoding by then gives up.
constexpr int OverrunMcus = 32;
// ... and at least this many bits, for pictures whose MCUs are a few bits.
constexpr std::uint64_t OverrunBits = 16384;

// A piece is at least this long, so that falling into step is a small part of it.
constexpr std::uint64_t MinPieceBytes = 1024;

// Larger data is cut into up to this many pieces a thread, each thread taking
// the next piece left as it is done, so that a core slower than the others
// (shared, or slowed down) holds up the scan by less than a whole share.
constexpr int PiecesPerThread = 3;
// ... of at least this many bytes, so that one reader runs through a
// thread's pieces (it reads ahead a chunk at a time).
constexpr std::uint64_t MinSharedPieceBytes = std::uint64_t { 256 } * 1024;

// The reader of the headers: the file's bytes, kept as they are read.
class THeaderInput {
public:
    explicit THeaderInput(TByteReader& input)
        : FInput(input)
    {
    }
    // Nothing at the end of the file.
    std::optional<std::uint8_t> Byte()
    {
        if (FAt == FBytes.size()) {
            std::uint8_t chunk[4096];
            const std::size_t got = FInput.Read(chunk, sizeof chunk);
            if (got == 0)
                return std::nullopt;
            FBytes.insert(FBytes.end(), chunk, chunk + got);
        }
        return FBytes[FAt++];
    }
    std::size_t At() const { return FAt; }
    std::vector<std::uint8_t> Taken()
    {
        FBytes.resize(FAt);
        return std::move(FBytes);
    }

private:
    TByteReader& FInput;
    std::vector<std::uint8_t> FBytes;
    std::size_t FAt = 0;
};

// Builds the tables as libjpeg's jpeg_make_d_derived_tbl does, refusing what it refuses.
bool BuildTable(
    THuffTable& table, const std::uint8_t* counts, const std::uint8_t* values, int count, bool dc)
{
    table = THuffTable {};
    std::array<std::uint16_t, 256> codes {};
    std::array<std::uint8_t, 256> lengths {};
    int p = 0;
    unsigned code = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[length - 1]; ++i, ++p) {
            codes[p] = static_cast<std::uint16_t>(code++);
            lengths[p] = static_cast<std::uint8_t>(length);
        }
        if (code > (1u << length) || (counts[length - 1] && code >= (1u << length)))
            return false; // no code may be all ones
        code <<= 1;
    }
    if (p != count)
        return false;
    p = 0;
    for (int length = 1; length <= 16; ++length) {
        if (counts[length - 1]) {
            table.ValueOffset[length] = p - codes[p];
            p += counts[length - 1];
            table.MaxCode[length] = codes[p - 1];
        } else {
            table.MaxCode[length] = -1;
        }
    }
    table.MaxCode[17] = 0xFFFFF;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t symbol = values[i];
        if (dc && symbol > 15)
            return false;
        table.Values[i] = symbol;
        if (table.Length[symbol] == 0) {
            table.Length[symbol] = lengths[i];
            table.Code[symbol] = codes[i];
        }
        if (lengths[i] <= HuffLookahead) {
            const int extra = dc ? 0 : (symbol & 15);
            const int shift = HuffLookahead - lengths[i];
            const unsigned first = static_cast<unsigned>(codes[i]) << shift;
            for (unsigned j = 0; j < (1u << shift); ++j)
                table.Fast[first + j]
                    = static_cast<std::uint16_t>(((lengths[i] + extra) << 8) | symbol);
        }
    }
    table.Multi.fill(NoMultiEntry);
    if (dc) {
        // One DC code and its extra bits.
        for (int i = 0; i < count; ++i) {
            const int size = values[i];
            if (lengths[i] + size > MultiLookahead)
                continue;
            const int room = MultiLookahead - lengths[i] - size;
            for (unsigned extra = 0; extra < (1u << size); ++extra) {
                const int difference = size == 0 ? 0
                    : extra < (1u << (size - 1)) ? static_cast<int>(extra) - (1 << size) + 1
                                                 : static_cast<int>(extra);
                if (difference > TMultiEntry::MaxDifference
                    || difference < -TMultiEntry::MaxDifference)
                    continue;
                const unsigned first = ((static_cast<unsigned>(codes[i]) << size) | extra) << room;
                for (unsigned j = 0; j < (1u << room); ++j)
                    table.Multi[first + j]
                        = TMultiEntry::Make(lengths[i] + size, 1, 0, 1, difference);
            }
        }
    } else {
        for (unsigned window = 0; window < (1u << MultiLookahead); ++window) {
            int at = 0, advance = 0, before = 0, symbols = 0;
            bool ends = false;
            while (!ends) {
                // The canonical decoding: the first length whose largest code
                // is not below the bits is the code's.
                int length = 1;
                const int room = MultiLookahead - at;
                std::int32_t code = 0;
                for (; length <= room; ++length) {
                    code = static_cast<std::int32_t>(
                        (window >> (room - length)) & ((1u << length) - 1));
                    if (code <= table.MaxCode[length])
                        break;
                }
                if (length > room)
                    break;
                const int symbol
                    = table.Values[static_cast<std::size_t>(code + table.ValueOffset[length])
                        & 0xFF];
                const int size = symbol & 15, run = symbol >> 4;
                if (length + size > room)
                    break;
                before = advance;
                if (size)
                    advance += run + 1;
                else if (run == 15)
                    advance += 16;
                else
                    ends = true;
                at += length + size;
                ++symbols;
                if (advance >= 64)
                    break;
            }
            if (symbols > 0)
                table.Multi[window]
                    = TMultiEntry::Make(at, advance + (ends ? 64 : 0), before, symbols);
        }
    }
    table.Defined = true;
    return true;
}

} // namespace

std::optional<TJpegLayout> ReadJpegLayout(TByteReader& input)
{
    THeaderInput in(input);
    TJpegLayout layout;
    auto byte = [&]() -> int {
        const auto b = in.Byte();
        return b ? *b : -1;
    };
    if (byte() != 0xFF || byte() != 0xD8)
        return std::nullopt;
    struct TFrameComponent {
        int Id, H, V;
    };
    std::vector<TFrameComponent> frame;
    int hMax = 1, vMax = 1;
    for (;;) {
        int b = byte();
        if (b != 0xFF)
            return std::nullopt;
        while (b == 0xFF)
            b = byte();
        if (b < 0)
            return std::nullopt;
        const int marker = b;
        if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01
            || marker == 0x00)
            return std::nullopt;
        const std::size_t lengthAt = in.At();
        const int hi = byte(), lo = byte();
        if (hi < 0 || lo < 0)
            return std::nullopt;
        const int length = (hi << 8) | lo;
        if (length < 2)
            return std::nullopt;
        std::vector<std::uint8_t> segment;
        segment.reserve(static_cast<std::size_t>(length - 2));
        for (int i = 2; i < length; ++i) {
            const int s = byte();
            if (s < 0)
                return std::nullopt;
            segment.push_back(static_cast<std::uint8_t>(s));
        }
        const std::size_t n = segment.size();
        if (marker == 0xC0 || marker == 0xC1) {
            if (!frame.empty() || n < 6 || segment[0] != 8)
                return std::nullopt;
            layout.Height = (segment[1] << 8) | segment[2];
            layout.Width = (segment[3] << 8) | segment[4];
            layout.FrameHeightAt = lengthAt + 3;
            const int count = segment[5];
            if (layout.Height == 0 || layout.Width == 0 || count < 1 || count > 4
                || n != 6 + 3 * static_cast<std::size_t>(count))
                return std::nullopt;
            for (int c = 0; c < count; ++c) {
                const int h = segment[7 + 3 * c] >> 4, v = segment[7 + 3 * c] & 15;
                if (h < 1 || h > 4 || v < 1 || v > 4)
                    return std::nullopt;
                for (const TFrameComponent& other : frame)
                    if (other.Id == segment[6 + 3 * c])
                        return std::nullopt;
                frame.push_back({ segment[6 + 3 * c], h, v });
                hMax = std::max(hMax, h);
                vMax = std::max(vMax, v);
            }
        } else if ((marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8)
            || marker == 0xCC) {
            return std::nullopt; // progressive, lossless or arithmetic-coded
        } else if (marker == 0xC4) {
            std::size_t at = 0;
            while (at < n) {
                if (at + 17 > n)
                    return std::nullopt;
                const int index = segment[at];
                const bool dc = (index & 0x10) == 0;
                const int slot = index & 0x0F;
                if ((index & ~0x13) != 0)
                    return std::nullopt;
                int count = 0;
                for (int i = 1; i <= 16; ++i)
                    count += segment[at + i];
                if (count > 256 || at + 17 + count > n)
                    return std::nullopt;
                THuffTable& table = dc ? layout.Dc[slot] : layout.Ac[slot];
                if (!BuildTable(table, &segment[at + 1], &segment[at + 17], count, dc))
                    return std::nullopt;
                at += 17 + static_cast<std::size_t>(count);
            }
        } else if (marker == 0xDD) {
            if (n != 2)
                return std::nullopt;
            if (((segment[0] << 8) | segment[1]) != 0)
                return std::nullopt; // restart intervals start bands their own way
        } else if (marker == 0xDA) {
            if (frame.empty() || n < 1)
                return std::nullopt;
            const int count = segment[0];
            if (count != static_cast<int>(frame.size()) || count < 2
                || n != 4 + 2 * static_cast<std::size_t>(count))
                return std::nullopt;
            if (segment[1 + 2 * count] != 0 || segment[2 + 2 * count] != 63
                || segment[3 + 2 * count] != 0)
                return std::nullopt;
            std::vector<bool> used(frame.size());
            for (int c = 0; c < count; ++c) {
                const int id = segment[1 + 2 * c];
                const int dc = segment[2 + 2 * c] >> 4, ac = segment[2 + 2 * c] & 15;
                int f = 0;
                while (f < count && frame[f].Id != id)
                    ++f;
                if (f == count || used[f] || dc > 3 || ac > 3 || !layout.Dc[dc].Defined
                    || !layout.Ac[ac].Defined)
                    return std::nullopt;
                used[f] = true;
                for (int i = 0; i < frame[f].H * frame[f].V; ++i)
                    layout.Blocks.push_back({ c, dc, ac, i == 0 });
            }
            if (layout.Blocks.size() > 10)
                return std::nullopt;
            layout.Components = count;
            layout.McuHeight = 8 * vMax;
            layout.McusPerRow = (layout.Width + 8 * hMax - 1) / (8 * hMax);
            layout.McuRows = (layout.Height + layout.McuHeight - 1) / layout.McuHeight;
            layout.Header = in.Taken();
            layout.EntropyStart = layout.Header.size();
            return layout;
        }
    }
}

namespace {

// What one piece of the scan found: an MCU start after every MCU it decoded,
// each as the bit from the piece's first byte and the DC sums since its first
// record (modulo 2^16, which the predictors are kept to).
struct TPiece {
    std::uint64_t First = 0; // the piece's first byte
    std::uint64_t End = 0; // the next piece's first byte
    std::vector<std::uint32_t> Bits;
    std::vector<std::int16_t> Sums; // Components per record
    std::vector<std::uint32_t> Symbols; // symbols decoded up to each of the first records
    std::optional<std::uint64_t> Marker; // bits from First to a marker or the file's end
    bool Failed = false; // a code that does not exist in what must be the true decoding
};

constexpr std::size_t SymbolRecords = 4096;

// The scan of one piece, an MCU at a time, as its lane decodes them; the
// last piece goes on to the data's end, unless toEnd is false.
class TPieceScan {
public:
    TPieceScan(const TJpegLayout& layout, TEntropyBits& bits, TPiece& piece, bool first, bool last,
        bool toEnd)
        : FBits(bits)
        , FPiece(piece)
        , FEndBits((piece.End - piece.First) * 8)
        , FComponents(layout.Components)
        , FFirst(first)
        , FLast(last)
        , FToEnd(toEnd)
    {
        Record(0, {}, 0);
    }

    // After the lane has decoded an MCU: false when the piece is done.
    bool After(TMcuLane& lane)
    {
        const bool bad = lane.Bad;
        const std::uint64_t at = FBits.Position(FPiece.First);
        const std::optional<std::uint64_t> marker = FBits.MarkerBits(FPiece.First);
        // The end: the last MCU read past the data, or did not decode from
        // within the last byte's padding.
        if (marker && (at > *marker || (bad && FPiece.Bits.back() + 8 > *marker))) {
            FPiece.Marker = marker;
            return false;
        }
        if (bad) {
            if (FFirst || at >= FEndBits) {
                // In the true decoding (the first piece's, or a later one's past
                // its end, where it is true if it is ever to be used): corrupt.
                FPiece.Failed = FFirst;
                return false;
            }
            // A wrong start: begin again one bit on, at a block of its own.
            FPiece.Bits.clear();
            FPiece.Sums.clear();
            FPiece.Symbols.clear();
            lane.Sums = {};
            lane.Bad = false;
            FBits.Drop(1);
            Record(FBits.Position(FPiece.First), lane.Sums, lane.Symbols);
            return true;
        }
        if (at >= 0xFFFFFFFFull)
            return false; // beyond what a record holds; the pieces are never this long
        Record(at, lane.Sums, lane.Symbols);
        if (at >= FEndBits && FLast && !FToEnd)
            return false;
        return !(
            at >= FEndBits && !FLast && ++FOverrun >= OverrunMcus && at - FEndBits >= OverrunBits);
    }

private:
    void Record(std::uint64_t at, const std::array<std::int16_t, 4>& sums, std::uint32_t symbols)
    {
        FPiece.Bits.push_back(static_cast<std::uint32_t>(at));
        FPiece.Sums.insert(FPiece.Sums.end(), sums.begin(), sums.begin() + FComponents);
        if (FPiece.Symbols.size() < SymbolRecords)
            FPiece.Symbols.push_back(symbols);
    }

    TEntropyBits& FBits;
    TPiece& FPiece;
    const std::uint64_t FEndBits;
    const int FComponents;
    const bool FFirst, FLast, FToEnd;
    int FOverrun = 0;
};

// A lane of a scan thread: the piece it decodes, and the reader it goes on
// with to the next piece it takes (where it stands in its MCU is apart, in
// the array DecodeLanes takes).
struct TPieceLane {
    std::unique_ptr<TByteReader> Reader;
    std::uint64_t ReaderAt = 0;
    std::optional<TEntropyBits> Bits;
    std::optional<TPieceScan> Scan;
};

} // namespace

namespace {

// The scan of the data's first `length` bytes in `pieces` pieces, which
// `threads` threads take, `lanes` (1 or 2) at a time each.
std::optional<TEntropyScan> ScanPieces(const TJpegLayout& layout, const TScanReaderFor& readerFor,
    int threads, int pieces, int lanes, std::uint64_t length, bool toEnd)
{
    std::vector<TPiece> parts(static_cast<std::size_t>(pieces));
    for (int k = 0; k < pieces; ++k) {
        parts[k].First = layout.EntropyStart + length * k / pieces;
        parts[k].End = layout.EntropyStart + length * (k + 1) / pieces;
    }
    const TMcuSteps steps(layout);
    std::atomic<int> next { 0 };
    RunInParallel(threads, [&](int) {
        // Two lanes, each taking the next piece left as it is done, decode
        // side by side while both have one.
        std::array<TPieceLane, 2> side;
        std::array<TMcuLane, 2> mcu;
        auto take = [&](std::size_t l) {
            TPieceLane& lane = side[l];
            if (lane.Bits)
                lane.ReaderAt = lane.Bits->ReaderAt();
            lane.Scan.reset();
            lane.Bits.reset();
            const int k = next++;
            if (k >= pieces)
                return false;
            // The pieces come in order, so the reader goes on to the next
            // one unless it has read past its start.
            if (!lane.Reader || lane.ReaderAt > parts[k].First - 1) {
                lane.Reader = readerFor();
                lane.ReaderAt = 0;
            }
            lane.Bits.emplace(*lane.Reader, parts[k].First, lane.ReaderAt);
            lane.Scan.emplace(layout, *lane.Bits, parts[k], k == 0, k == pieces - 1, toEnd);
            mcu[l] = TMcuLane {};
            mcu[l].Bits = &*lane.Bits;
            return true;
        };
        std::array<bool, 2> busy { take(0), false };
        busy[1] = lanes > 1 && busy[0] && take(1);
        while (busy[0] || busy[1]) {
            std::size_t l = busy[0] ? 0 : 1;
            if (busy[0] && busy[1])
                l = static_cast<std::size_t>(DecodeLanes(steps, mcu.data(), 2));
            else
                DecodeLanes(steps, &mcu[l], 1);
            if (!side[l].Scan->After(mcu[l]))
                busy[l] = take(l);
        }
    });
    if (parts[0].Failed)
        return std::nullopt;

    // Link the pieces: piece k's records are true from Valid on, its record i
    // being the true MCU start number Index + i - Valid, with the predictors
    // Base + its sums.
    const int components = layout.Components;
    const long long mcus = layout.McuCount();
    TEntropyScan scan;
    scan.Rows.resize(static_cast<std::size_t>(layout.McuRows));
    std::size_t valid = 0;
    long long index = 0;
    std::array<std::uint16_t, 4> base {};
    bool complete = false;
    for (int k = 0; k < pieces; ++k) {
        const TPiece& piece = parts[k];
        const std::size_t records = piece.Bits.size();
        // Where this piece meets the next one's decoding, if it does.
        std::size_t meet = records, meetNext = 0;
        const bool hasNext = k + 1 < pieces && !piece.Marker;
        if (hasNext) {
            const TPiece& next = parts[k + 1];
            const std::uint64_t shift = (next.First - piece.First) * 8;
            std::size_t j = 0;
            for (std::size_t i = valid; i < records && meet == records; ++i) {
                if (piece.Bits[i] < shift)
                    continue;
                const std::uint64_t at = piece.Bits[i] - shift;
                while (j < next.Bits.size() && next.Bits[j] < at)
                    ++j;
                if (j < next.Bits.size() && next.Bits[j] == at) {
                    meet = i;
                    meetNext = j;
                }
            }
        }
        const std::size_t upTo = meet == records ? records : meet;
        for (std::size_t i = valid; i < upTo; ++i) {
            const long long m = index + static_cast<long long>(i - valid);
            if (piece.Marker && piece.Bits[i] > *piece.Marker)
                break;
            if (m == mcus)
                complete = true;
            if (m >= mcus || m % layout.McusPerRow != 0)
                continue;
            TMcuStart start;
            const std::uint64_t bit = piece.First * 8 + piece.Bits[i];
            start.Byte = bit / 8;
            start.Bit = static_cast<int>(bit % 8);
            for (int c = 0; c < components; ++c)
                start.Predictors[c] = static_cast<std::int16_t>(
                    base[c] + static_cast<std::uint16_t>(piece.Sums[i * components + c]));
            scan.Rows[static_cast<std::size_t>(m / layout.McusPerRow)] = start;
        }
        if (!hasNext || meet == records) {
            // The data ends in this piece, and must hold every MCU: a band
            // that reads past the data's end gets the bits after it, which
            // differ in a band's stream. A piece that never met the next
            // one's decoding leaves the end unknown, and with it whether
            // any band may start from the scan.
            if (!hasNext && !toEnd && !piece.Marker && !piece.Failed) {
                scan.ToTheEnd = false; // the rows after its end are unknown
                break;
            }
            if (!(piece.Marker || !hasNext) || !complete)
                return std::nullopt;
            break;
        }
        const TPiece& next = parts[k + 1];
        const long long meetIndex = index + static_cast<long long>(meet - valid);
        for (int c = 0; c < components; ++c) {
            const std::uint16_t predictor
                = base[c] + static_cast<std::uint16_t>(piece.Sums[meet * components + c]);
            base[c] = predictor - static_cast<std::uint16_t>(next.Sums[meetNext * components + c]);
        }
        TSyncDistance distance;
        distance.Bits = next.Bits[meetNext];
        distance.Symbols = meetNext < next.Symbols.size() ? next.Symbols[meetNext] : -1;
        scan.Distances.push_back(distance);
        valid = meetNext;
        index = meetIndex;
    }
    return scan;
}

} // namespace

std::optional<TEntropyScan> ScanEntropy(const TJpegLayout& layout, const TScanReaderFor& readerFor,
    std::uint64_t fileSize, int pieces, std::uint64_t dataBytes)
{
    if (fileSize <= layout.EntropyStart + 2 || pieces < 1)
        return std::nullopt;
    // Too little to stop short of the end is scanned to it.
    const bool toEnd = dataBytes >= fileSize - layout.EntropyStart || dataBytes < MinPieceBytes;
    const std::uint64_t length = toEnd ? fileSize - layout.EntropyStart : dataBytes;
    const int threads = static_cast<int>(
        std::min<std::uint64_t>(pieces, std::max<std::uint64_t>(1, length / MinPieceBytes)));
    pieces = threads < 2 ? threads
                         : static_cast<int>(std::clamp<std::uint64_t>(length / MinSharedPieceBytes,
                             threads, std::uint64_t { PiecesPerThread } * threads));
    return ScanPieces(layout, readerFor, threads, pieces, 2, length, toEnd);
}

std::optional<TEntropyScan> ScanEntropyInPieces(const TJpegLayout& layout,
    const TScanReaderFor& readerFor, std::uint64_t fileSize, int threads, int pieces, int lanes)
{
    if (fileSize <= layout.EntropyStart + 2 || pieces < 1 || threads < 1 || lanes < 1 || lanes > 2)
        return std::nullopt;
    const std::uint64_t length = fileSize - layout.EntropyStart;
    pieces = static_cast<int>(
        std::min<std::uint64_t>(pieces, std::max<std::uint64_t>(1, length / MinPieceBytes)));
    return ScanPieces(layout, readerFor, std::min(threads, pieces), pieces, lanes, length, true);
}

bool HoldsEveryMcuFrom(
    const TJpegLayout& layout, TByteReader& reader, int row, const TMcuStart& start)
{
    std::uint64_t first = start.Byte;
    if (first == 0)
        return false;
    TEntropyBits bits(reader, first);
    if (first != start.Byte)
        return false;
    bits.Drop(start.Bit);
    const TMcuSteps steps(layout);
    TMcuLane lane;
    lane.Bits = &bits;
    for (long long left = layout.McuCount() - static_cast<long long>(row) * layout.McusPerRow;
         left > 0; --left) {
        DecodeLanes(steps, &lane, 1);
        if (lane.Bad)
            return false;
        const std::optional<std::uint64_t> end = bits.MarkerBits(first);
        if (end && bits.Position(first) > *end)
            return false;
    }
    return true;
}

} // namespace lumivane
