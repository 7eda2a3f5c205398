#include "BmpDecoder.h"

#include "Error.h"
#include "Image.h"
#include "Orientation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <vector>

namespace lumivane {

namespace {

[[noreturn]] void ThrowInvalid()
{
    throw EError("ビットマップイメージが不正です");
}
[[noreturn]] void ThrowShort()
{
    throw EError("ストリームからの読み込みエラー");
}

constexpr std::size_t FileHeaderSize = 14;
constexpr std::uint32_t InfoHeaderSize = 40;
constexpr std::uint32_t LargestHeaderSize = 124; // V5
// An OS/2 2.x header's fields are 32-bit but for four 16-bit ones in [40, 48).
constexpr std::uint32_t Os2ShortFields = 40;
constexpr std::uint32_t Os2ShortFieldsEnd = 48;

// Bytes read from the file at once: rows pass from here to the sink, so a
// picture of any height costs this much (or one row, where that is more).
constexpr std::size_t PieceBytes = std::size_t(256) * 1024;

enum TCompression : std::uint32_t {
    BiRgb = 0,
    BiRle8 = 1,
    BiRle4 = 2,
    BiBitfields = 3,
    BiAlphaBitfields = 6,
};

std::uint16_t U16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

std::uint32_t U32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16
        | std::uint32_t(at[3]) << 24;
}

// The file a piece at a time, with the offset of the next byte in it; a
// take that runs past the end is a file shorter than its headers and pixels.
class TPieces {
public:
    explicit TPieces(TByteReader& reader)
        : FReader(reader)
        , FBuffer(PieceBytes)
    {
    }

    // The next size bytes, valid until the next take.
    const std::uint8_t* Take(std::size_t size)
    {
        if (FEnd - FAt < size)
            Fill(size, true);
        const std::uint8_t* at = Here();
        FAt += size;
        FOffset += size;
        return at;
    }
    std::uint64_t Offset() const { return FOffset; }

    // The bytes from here, at least size of them unless the file ends first;
    // they stay to be taken (Advance).
    std::span<const std::uint8_t> Window(std::size_t size)
    {
        if (FEnd - FAt < size)
            Fill(size, false);
        return { Here(), FEnd - FAt };
    }
    void Advance(std::size_t size)
    {
        FAt += size;
        FOffset += size;
    }

    // Passes over the bytes up to offset, which is never behind.
    void SkipTo(std::uint64_t offset)
    {
        std::uint64_t ahead = offset - FOffset;
        const std::size_t buffered = FEnd - FAt;
        FOffset = offset;
        if (ahead <= buffered) {
            FAt += static_cast<std::size_t>(ahead);
            return;
        }
        ahead -= buffered;
        FAt = FEnd = 0;
        if (FReader.SkipBytes(ahead) < ahead)
            ThrowShort();
    }

private:
    const std::uint8_t* Here() const { return FBuffer.data() + FAt; }

    // At least size bytes in the buffer, as many more as it holds, unless the
    // file ends first.
    void Fill(std::size_t size, bool required)
    {
        std::memmove(FBuffer.data(), Here(), FEnd - FAt);
        FEnd -= FAt;
        FAt = 0;
        if (FBuffer.size() < size)
            FBuffer.resize(size);
        while (FEnd < size) {
            const std::size_t got = FReader.Read(FBuffer.data() + FEnd, FBuffer.size() - FEnd);
            if (got == 0)
                break;
            FEnd += got;
        }
        if (required && FEnd < size)
            ThrowShort();
    }

    TByteReader& FReader;
    std::vector<std::uint8_t> FBuffer;
    std::size_t FAt = 0;
    std::size_t FEnd = 0;
    std::uint64_t FOffset = 0;
};

struct TBgr {
    std::uint8_t B = 0, G = 0, R = 0;
};

using TPalette = std::array<TBgr, 256>;

void Put(std::uint8_t* at, TBgr colour)
{
    at[0] = colour.B;
    at[1] = colour.G;
    at[2] = colour.R;
}

// One channel of a BI_BITFIELDS pixel: the masked bits scaled to 0..255 with
// rounding (so a 5-bit 31 and an 8-bit 255 are both full intensity).
struct TChannel {
    std::uint32_t Mask = 0;
    int Shift = 0;
    std::uint64_t Max = 0;

    explicit TChannel(std::uint32_t mask = 0)
        : Mask(mask)
        , Shift(mask ? std::countr_zero(mask) : 0)
        , Max(mask >> Shift)
    {
    }
    std::uint8_t operator()(std::uint32_t pixel) const
    {
        if (Max == 0)
            return 0;
        const std::uint64_t value = (pixel & Mask) >> Shift;
        if (Max == 255)
            return static_cast<std::uint8_t>(value);
        return static_cast<std::uint8_t>((value * 255 + Max / 2) / Max);
    }
};

// The headers a file may carry, told apart by their size.
enum class THeaderKind {
    Unknown,
    Core, // OS/2 1.x: 16-bit sides, 3-byte palette entries, no compression field
    Info, // Windows: the info header, the two that add masks (52, 56), V4 (108) and V5 (124)
    Os2, // OS/2 2.x: the info header's fields, stopping after any of them; no bit fields
};

THeaderKind KindOf(std::uint32_t size)
{
    switch (size) {
    case 12:
        return THeaderKind::Core;
    case InfoHeaderSize:
    case 52:
    case 56:
    case 108:
    case LargestHeaderSize:
        return THeaderKind::Info;
    default:
        return size >= 16 && size <= 64 && size % 2 == 0 ? THeaderKind::Os2 : THeaderKind::Unknown;
    }
}

bool IsRle(std::uint32_t compression)
{
    return compression == BiRle8 || compression == BiRle4;
}

bool IsBitfields(std::uint32_t compression)
{
    return compression == BiBitfields || compression == BiAlphaBitfields;
}

// Whether a header of this kind may store pixels of this many bits so.
bool Encodes(THeaderKind kind, std::uint32_t compression, unsigned bits, bool topDown)
{
    switch (compression) {
    case BiRgb:
        return bits == 1 || bits == 4 || bits == 8 || bits == 24
            || ((bits == 16 || bits == 32) && kind != THeaderKind::Core);
    case BiRle8:
    case BiRle4:
        return bits == (compression == BiRle8 ? 8u : 4u) && !topDown;
    case BiBitfields:
    case BiAlphaBitfields:
        // 3 and 4 are Huffman and RLE24 in an OS/2 header.
        return (bits == 16 || bits == 32) && kind != THeaderKind::Os2;
    default:
        return false;
    }
}

struct THeader {
    std::uint32_t OffBits = 0; // 0: right after the palette
    long long Width = 0;
    long long Height = 0; // always positive; TopDown tells the row order
    bool TopDown = false;
    unsigned BitCount = 0;
    std::uint32_t Compression = BiRgb;
    std::uint32_t ColoursUsed = 0;
    std::size_t PaletteEntrySize = 4;
    std::uint64_t PaletteStart = 0; // after the headers and any separate masks
    std::array<std::uint32_t, 3> Masks {}; // red, green, blue

    std::uint64_t Stride() const { return std::uint64_t(Width * BitCount + 31) / 32 * 4; }
    // The last row need not be padded.
    std::uint64_t LastRow() const { return std::uint64_t(Width * BitCount + 7) / 8; }
};

// The file header, the bitmap header and any masks after it.
THeader ReadHeader(TPieces& in)
{
    THeader header;
    header.OffBits = U32(in.Take(FileHeaderSize) + 10);
    const std::uint32_t size = U32(in.Take(4));
    const THeaderKind kind = KindOf(size);
    if (kind == THeaderKind::Unknown)
        ThrowInvalid();
    // Fields a short OS/2 header stops before read as zero, and so does a
    // 32-bit field it stops in the middle of (the colour count of a 34-byte
    // header): a field is there whole or not at all.
    std::array<std::uint8_t, LargestHeaderSize> fields {};
    std::memcpy(fields.data() + 4, in.Take(size - 4), size - 4);
    if (kind == THeaderKind::Os2 && size % 4 != 0
        && (size < Os2ShortFields || size > Os2ShortFieldsEnd))
        std::memset(fields.data() + (size & ~3u), 0, size % 4);
    const std::uint8_t* at = fields.data();
    unsigned planes = 0;
    if (kind == THeaderKind::Core) {
        header.Width = U16(at + 4);
        header.Height = U16(at + 6);
        planes = U16(at + 8);
        header.BitCount = U16(at + 10);
        header.PaletteEntrySize = 3;
    } else {
        header.Width = static_cast<std::int32_t>(U32(at + 4));
        const auto height = static_cast<std::int32_t>(U32(at + 8));
        header.TopDown = height < 0;
        header.Height = height < 0 ? -static_cast<long long>(height) : height;
        planes = U16(at + 12);
        header.BitCount = U16(at + 14);
        header.Compression = U32(at + 16);
        header.ColoursUsed = U32(at + 32);
    }
    header.PaletteStart = FileHeaderSize + size;

    const unsigned bits = header.BitCount;
    if (planes != 1 || header.Width <= 0 || header.Height <= 0
        || !Encodes(kind, header.Compression, bits, header.TopDown)
        || (bits <= 8 && header.ColoursUsed > 256))
        ThrowInvalid();

    if (IsBitfields(header.Compression)) {
        // A plain info header is followed by the masks; the later headers hold them.
        const std::uint8_t* masks = at + InfoHeaderSize;
        if (size == InfoHeaderSize) {
            masks = in.Take(12);
            header.PaletteStart += header.Compression == BiAlphaBitfields ? 16 : 12;
        }
        for (std::size_t i = 0; i < 3; ++i)
            header.Masks[i] = U32(masks + 4 * i);
    } else if (bits == 16) {
        header.Masks = { 0x7C00, 0x03E0, 0x001F };
    } else if (bits == 32) {
        header.Masks = { 0xFF0000, 0x00FF00, 0x0000FF };
    }
    return header;
}

// Reads the palette, if the pixels use one, and returns where the pixels
// begin.
std::uint64_t ReadPalette(TPieces& in, const THeader& header, TPalette& palette)
{
    const unsigned bits = header.BitCount;
    if (header.OffBits != 0 && header.OffBits < header.PaletteStart)
        ThrowInvalid(); // pixel data inside the headers
    std::uint64_t pixels = header.OffBits;
    if (bits > 8 && header.ColoursUsed == 0) {
        if (pixels == 0)
            pixels = header.PaletteStart;
        return pixels;
    }
    // A palette beside pixels that need none only moves them (when OffBits is 0).
    std::uint64_t entries = header.ColoursUsed;
    if (entries == 0 || header.PaletteEntrySize == 3)
        entries = std::uint64_t(1) << bits;
    if (pixels == 0)
        pixels = header.PaletteStart + entries * header.PaletteEntrySize;
    if (bits <= 8) {
        // Some writers put the pixels where a full palette would still run on;
        // the entries cut off are black. Never more than 256: the header
        // reader refuses more colours.
        entries = std::min(entries, (pixels - header.PaletteStart) / header.PaletteEntrySize);
        in.SkipTo(header.PaletteStart);
        const std::uint8_t* entry = in.Take(entries * header.PaletteEntrySize);
        for (std::size_t i = 0; i < entries; ++i, entry += header.PaletteEntrySize)
            palette[i] = { entry[0], entry[1], entry[2] };
    }
    return pixels;
}

// One stored row of 1, 4, 8, 16 or 32 bits into BGR.
class TRowExpander {
public:
    TRowExpander(const THeader& header, const TPalette& palette)
        : FBits(header.BitCount)
        , FWidth(static_cast<int>(header.Width))
        , FPalette(palette)
        , FRed(header.Masks[0])
        , FGreen(header.Masks[1])
        , FBlue(header.Masks[2])
    {
    }

    void operator()(const std::uint8_t* in, std::uint8_t* out) const
    {
        switch (FBits) {
        case 16:
            for (int x = 0; x < FWidth; ++x, in += 2, out += 3) {
                const std::uint32_t p = in[0] | in[1] << 8;
                Put(out, { FBlue(p), FGreen(p), FRed(p) });
            }
            return;
        case 32:
            for (int x = 0; x < FWidth; ++x, in += 4, out += 3) {
                const std::uint32_t p = U32(in);
                Put(out, { FBlue(p), FGreen(p), FRed(p) });
            }
            return;
        case 8:
            for (int x = 0; x < FWidth; ++x, out += 3)
                Put(out, FPalette[in[x]]);
            return;
        default: {
            const unsigned perByte = 8 / FBits;
            const unsigned mask = (1u << FBits) - 1;
            for (int x = 0; x < FWidth; ++x, out += 3) {
                const unsigned shift = 8 - FBits * (x % perByte + 1);
                Put(out, FPalette[(in[x / perByte] >> shift) & mask]);
            }
        }
        }
    }

private:
    unsigned FBits;
    int FWidth;
    const TPalette& FPalette;
    TChannel FRed, FGreen, FBlue;
};

void DecodeRows(TPieces& in, const THeader& header, const TPalette& palette, TRowSink& sink)
{
    const int height = static_cast<int>(header.Height);
    const auto stride = static_cast<std::size_t>(header.Stride());
    const auto lastRow = static_cast<std::size_t>(header.LastRow());
    const TRowExpander expand(header, palette);
    std::vector<std::uint8_t> row(std::size_t(header.Width) * 3);
    for (int y = 0; y < height; ++y) {
        const std::size_t size = y + 1 < height ? stride : lastRow;
        // A row the sink never reads is passed over unread (a picture reduced
        // to a frame reads only a few rows in each stretch of them) and goes
        // out with whatever the row holds.
        if (!sink.Wants(y)) {
            in.SkipTo(in.Offset() + size);
            sink.Row(y, row.data());
            continue;
        }
        const std::uint8_t* stored = in.Take(size);
        // 24-bit rows already are BGR: they pass to the sink from the piece read.
        if (header.BitCount == 24) {
            sink.Row(y, stored);
            continue;
        }
        expand(stored, row.data());
        sink.Row(y, row.data());
    }
}

// RLE8 and RLE4, one row at a time: pairs of (count, value) runs, or a 0
// escape followed by end of line (0), end of bitmap (1), a delta (2, dx, dy)
// or an absolute run of n pixels padded to an even byte count. The position
// only ever moves on in the file's row order, so each row is complete once
// the stream leaves it; the rows a delta or the end passes over are palette
// index 0. Without a sink (Paints false) the stream is only walked through,
// to learn that it reaches its end before the file does.
template <bool Paints> class TRleRows {
public:
    // An escape, an absolute run of 255 and its padding.
    static constexpr std::size_t LongestOperation = 2 + 255 + 1;

    TRleRows(TPieces& in, const THeader& header, const TPalette& palette, TRowSink* sink)
        : FIn(in)
        , FFour(header.Compression == BiRle4)
        , FWidth(header.Width)
        , FHeight(header.Height)
        , FPalette(palette)
        , FSink(sink)
    {
        if constexpr (Paints) {
            FBlank.resize(std::size_t(FWidth) * 3);
            for (long long x = 0; x < FWidth; ++x)
                Put(FBlank.data() + 3 * x, FPalette[0]);
            FRow = FBlank;
        }
    }

    void Decode()
    {
        // Most runs in a photo are a pixel or two long, so the operations are
        // read from the piece in place, checked against its end once each.
        std::span<const std::uint8_t> window;
        std::size_t at = 0;
        const auto need = [&](std::size_t size) {
            if (window.size() - at < size)
                ThrowShort();
            const std::uint8_t* bytes = window.data() + at;
            at += size;
            return bytes;
        };
        while (FY < FHeight) {
            if (window.size() - at < LongestOperation) {
                FIn.Advance(at);
                window = FIn.Window(PieceBytes);
                at = 0;
            }
            const std::uint8_t* op = need(2);
            if (op[0] > 0) {
                Run(op[0], op[1]);
                continue;
            }
            switch (op[1]) {
            case 0:
                MoveTo(FY + 1);
                FX = 0;
                break;
            case 1:
                MoveTo(FHeight);
                FIn.Advance(at);
                return;
            case 2: {
                const std::uint8_t* delta = need(2);
                FX += delta[0];
                if (delta[1] > 0)
                    MoveTo(FY + delta[1]);
                break;
            }
            default: {
                const unsigned count = op[1];
                const unsigned stored = FFour ? (count + 1) / 2 : count;
                Absolute(count, need(stored + stored % 2));
                break;
            }
            }
        }
        FIn.Advance(at);
    }

private:
    // The pixels from FX of count that lie inside the row, and where they go.
    long long Inside(unsigned count) const { return std::min<long long>(count, FWidth - FX); }
    std::uint8_t* At() { return FRow.data() + 3 * FX; }

    // count pixels of one index (RLE8) or of two taking turns (RLE4).
    void Run(unsigned count, unsigned value)
    {
        if constexpr (Paints) {
            const long long inside = Inside(count);
            if (inside > 0) {
                const TBgr first = FPalette[FFour ? value >> 4 : value];
                const TBgr second = FPalette[FFour ? value & 15 : value];
                std::uint8_t* out = At();
                for (long long i = 0; i < inside; ++i, out += 3)
                    Put(out, i % 2 == 0 ? first : second);
                FPainted = true;
            }
        }
        FX += count;
    }

    void Absolute(unsigned count, const std::uint8_t* bytes)
    {
        if constexpr (Paints) {
            const long long inside = Inside(count);
            if (inside > 0) {
                std::uint8_t* out = At();
                for (long long i = 0; i < inside; ++i, out += 3)
                    Put(out,
                        FPalette[FFour ? (i % 2 == 0 ? bytes[i / 2] >> 4 : bytes[i / 2] & 15)
                                       : bytes[i]]);
                FPainted = true;
            }
        }
        FX += count;
    }

    // Row FY is complete, and so is every row before y.
    void MoveTo(long long y)
    {
        if constexpr (Paints) {
            const long long end = std::min(y, FHeight);
            FSink->Row(static_cast<int>(FY), FRow.data());
            for (long long r = FY + 1; r < end; ++r)
                FSink->Row(static_cast<int>(r), FBlank.data());
            if (y < FHeight && FPainted)
                FRow = FBlank;
            FPainted = false;
        }
        FY = y;
    }

    TPieces& FIn;
    bool FFour;
    long long FWidth;
    long long FHeight;
    const TPalette& FPalette;
    TRowSink* FSink;
    std::vector<std::uint8_t> FRow; // row FY as painted so far
    std::vector<std::uint8_t> FBlank; // index 0 throughout
    bool FPainted = false; // FRow differs from FBlank
    long long FX = 0;
    long long FY = 0;
};

} // namespace

void DecodeBmp(const TReaderFor& readerFor, TRowSink& sink)
{
    const std::unique_ptr<TByteReader> reader = readerFor();
    TPieces in(*reader);
    const std::span<const std::uint8_t> start = in.Window(FileHeaderSize);
    if (start.empty()) {
        sink.Begin(0, 0);
        return;
    }
    if (start.size() >= 2 && (start[0] != 'B' || start[1] != 'M'))
        ThrowInvalid();
    const THeader header = ReadHeader(in);
    CheckPictureSize(header.Width, header.Height);
    TPalette palette {};
    const std::uint64_t pixels = ReadPalette(in, header, palette);

    // A file decoded whole is refused before its picture is made when its
    // pixels end too soon; a second reader makes sure of that first here.
    {
        const std::unique_ptr<TByteReader> check = readerFor();
        if (check->SkipBytes(pixels) < pixels)
            ThrowShort();
        if (IsRle(header.Compression)) {
            TPieces stream(*check);
            TRleRows<false>(stream, header, palette, nullptr).Decode();
        } else {
            const std::uint64_t rows
                = std::uint64_t(header.Height - 1) * header.Stride() + header.LastRow();
            if (check->SkipBytes(rows) < rows)
                ThrowShort();
        }
    }

    in.SkipTo(pixels);
    if (!header.TopDown)
        sink.Orient(TOrientation::MirrorTopBottom);
    sink.Begin(static_cast<int>(header.Width), static_cast<int>(header.Height));
    if (IsRle(header.Compression))
        TRleRows<true>(in, header, palette, &sink).Decode();
    else
        DecodeRows(in, header, palette, sink);
}

} // namespace lumivane
