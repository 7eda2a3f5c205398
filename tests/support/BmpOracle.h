#pragma once

// The BMP decoder in its plainest form, as the frame had it before it read
// files a piece at a time: the whole file in memory, decoded into a whole
// picture, top row first. It is kept as it was so that the streaming decoder
// can be checked against it byte for byte, errors included, by the tests and
// the fuzz target.

#include "Error.h"
#include "Image.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace lumivane::oracle::bmp {

inline constexpr const char* InvalidMessage = "ビットマップイメージが不正です";
inline constexpr const char* ReadMessage = "ストリームからの読み込みエラー";

[[noreturn]] inline void ThrowInvalid()
{
    throw EError(InvalidMessage);
}
[[noreturn]] inline void ThrowShort()
{
    throw EError(ReadMessage);
}

inline constexpr std::size_t FileHeaderSize = 14;
inline constexpr std::uint32_t CoreHeaderSize = 12;
inline constexpr std::uint32_t InfoHeaderSize = 40;

enum TCompression : std::uint32_t {
    BiRgb = 0,
    BiRle8 = 1,
    BiRle4 = 2,
    BiBitfields = 3,
    BiAlphaBitfields = 6,
};

// Little-endian fields at absolute offsets; reading past the end means the file
// is shorter than its headers.
class TBytes {
public:
    explicit TBytes(std::span<const std::uint8_t> bytes)
        : FBytes(bytes)
    {
    }
    std::size_t Size() const { return FBytes.size(); }
    const std::uint8_t* At(std::size_t offset) const { return FBytes.data() + offset; }
    void Need(std::size_t end) const
    {
        if (end > FBytes.size())
            ThrowShort();
    }
    std::uint16_t U16(std::size_t at) const
    {
        Need(at + 2);
        return static_cast<std::uint16_t>(FBytes[at] | FBytes[at + 1] << 8);
    }
    std::uint32_t U32(std::size_t at) const
    {
        Need(at + 4);
        return std::uint32_t(FBytes[at]) | std::uint32_t(FBytes[at + 1]) << 8
            | std::uint32_t(FBytes[at + 2]) << 16 | std::uint32_t(FBytes[at + 3]) << 24;
    }

private:
    std::span<const std::uint8_t> FBytes;
};

struct TBgr {
    std::uint8_t B = 0, G = 0, R = 0;
};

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

struct THeader {
    long long Width = 0;
    long long Height = 0; // always positive; TopDown tells the row order
    bool TopDown = false;
    unsigned BitCount = 0;
    std::uint32_t Compression = BiRgb;
    std::uint32_t ColoursUsed = 0;
    std::size_t PaletteEntrySize = 4;
    std::size_t PaletteStart = 0; // after the headers and any separate masks
    std::array<std::uint32_t, 3> Masks {}; // red, green, blue
};

inline THeader ReadHeader(const TBytes& bytes)
{
    THeader header;
    const std::uint32_t size = bytes.U32(FileHeaderSize);
    const std::size_t at = FileHeaderSize + 4;
    unsigned planes = 0;
    // OS/2 2.x headers share the info header's first fields and may stop after any
    // of them; the missing ones are zero. They have no bit-field compression.
    const bool os2 = size >= 16 && size <= 64 && size % 2 == 0 && size != InfoHeaderSize
        && size != 52 && size != 56;
    if (size == CoreHeaderSize) {
        bytes.Need(FileHeaderSize + size);
        header.Width = bytes.U16(at);
        header.Height = bytes.U16(at + 2);
        planes = bytes.U16(at + 4);
        header.BitCount = bytes.U16(at + 6);
        header.PaletteEntrySize = 3;
    } else if (size == InfoHeaderSize || size == 52 || size == 56 || size == 108 || size == 124
        || os2) {
        bytes.Need(FileHeaderSize + size);
        const auto field = [&](std::size_t offset) {
            return offset + 4 <= size ? bytes.U32(FileHeaderSize + offset) : 0;
        };
        header.Width = static_cast<std::int32_t>(bytes.U32(at));
        const auto height = static_cast<std::int32_t>(bytes.U32(at + 4));
        header.TopDown = height < 0;
        header.Height = height < 0 ? -static_cast<long long>(height) : height;
        planes = bytes.U16(at + 8);
        header.BitCount = bytes.U16(at + 10);
        header.Compression = field(16);
        header.ColoursUsed = field(32);
        if (os2 && (header.Compression == BiBitfields || header.Compression == BiAlphaBitfields))
            ThrowInvalid(); // 3 and 4 are Huffman and RLE24 there
    } else {
        ThrowInvalid();
    }
    header.PaletteStart = FileHeaderSize + size;

    if (planes != 1 || header.Width <= 0 || header.Height <= 0)
        ThrowInvalid();
    const unsigned bits = header.BitCount;
    switch (header.Compression) {
    case BiRgb:
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            ThrowInvalid();
        if (size == CoreHeaderSize && (bits == 16 || bits == 32))
            ThrowInvalid();
        break;
    case BiRle8:
    case BiRle4:
        if (bits != (header.Compression == BiRle8 ? 8u : 4u) || header.TopDown)
            ThrowInvalid();
        break;
    case BiBitfields:
    case BiAlphaBitfields:
        if (bits != 16 && bits != 32)
            ThrowInvalid();
        break;
    default:
        ThrowInvalid();
    }
    if (bits <= 8 && header.ColoursUsed > 256)
        ThrowInvalid();

    if (header.Compression == BiBitfields || header.Compression == BiAlphaBitfields) {
        // A plain info header is followed by the masks; the later headers hold them.
        const std::size_t masksAt = FileHeaderSize + InfoHeaderSize;
        for (std::size_t i = 0; i < 3; ++i)
            header.Masks[i] = bytes.U32(masksAt + 4 * i);
        if (size == InfoHeaderSize)
            header.PaletteStart += header.Compression == BiAlphaBitfields ? 16 : 12;
    } else if (bits == 16) {
        header.Masks = { 0x7C00, 0x03E0, 0x001F };
    } else if (bits == 32) {
        header.Masks = { 0xFF0000, 0x00FF00, 0x0000FF };
    }
    return header;
}

class TPixelWriter {
public:
    TPixelWriter(TBitmap24& bitmap, bool topDown)
        : FBitmap(bitmap)
        , FTopDown(topDown)
    {
    }
    // Row r as stored in the file (the first stored row is the bottom one unless
    // the picture is top-down).
    std::uint8_t* FileRow(long long r)
    {
        const int y = static_cast<int>(FTopDown ? r : FBitmap.Height() - 1 - r);
        return FBitmap.Row(y);
    }

private:
    TBitmap24& FBitmap;
    bool FTopDown;
};

inline void Put(std::uint8_t* at, TBgr colour)
{
    at[0] = colour.B;
    at[1] = colour.G;
    at[2] = colour.R;
}

inline void DecodeUncompressed(const TBytes& bytes, const THeader& header, std::size_t pixels,
    std::size_t stride, const std::array<TBgr, 256>& palette, TBitmap24& bitmap)
{
    TPixelWriter writer(bitmap, header.TopDown);
    const std::ptrdiff_t width = bitmap.Width();
    const TChannel red(header.Masks[0]), green(header.Masks[1]), blue(header.Masks[2]);
    for (long long r = 0; r < header.Height; ++r) {
        const std::uint8_t* in = bytes.At(pixels + std::size_t(r) * stride);
        std::uint8_t* out = writer.FileRow(r);
        switch (header.BitCount) {
        case 1:
        case 4:
        case 8: {
            const unsigned bits = header.BitCount;
            const unsigned perByte = 8 / bits;
            const unsigned mask = (1u << bits) - 1;
            for (std::ptrdiff_t x = 0; x < width; ++x) {
                const unsigned shift = 8 - bits * (x % perByte + 1);
                Put(out + 3 * x, palette[(in[x / perByte] >> shift) & mask]);
            }
            break;
        }
        case 16:
            for (std::ptrdiff_t x = 0; x < width; ++x) {
                const std::uint32_t p = in[2 * x] | in[2 * x + 1] << 8;
                Put(out + 3 * x, { blue(p), green(p), red(p) });
            }
            break;
        case 32:
            for (std::ptrdiff_t x = 0; x < width; ++x) {
                const std::uint8_t* q = in + 4 * x;
                const std::uint32_t p = std::uint32_t(q[0]) | std::uint32_t(q[1]) << 8
                    | std::uint32_t(q[2]) << 16 | std::uint32_t(q[3]) << 24;
                Put(out + 3 * x, { blue(p), green(p), red(p) });
            }
            break;
        }
    }
}

// RLE8 and RLE4: pairs of (count, value) runs, or a 0 escape followed by end of
// line (0), end of bitmap (1), a delta (2, dx, dy) or an absolute run of n pixels
// padded to an even byte count. Pixels the runs skip stay palette index 0, as in
// a DIB whose bits start zeroed.
inline void DecodeRle(const TBytes& bytes, const THeader& header, std::size_t pixels,
    const std::array<TBgr, 256>& palette, TBitmap24& bitmap)
{
    const bool four = header.Compression == BiRle4;
    const long long width = bitmap.Width();
    const long long height = bitmap.Height();
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::uint8_t* row = bitmap.Row(y);
        for (std::ptrdiff_t x = 0; x < bitmap.Width(); ++x)
            Put(row + 3 * x, palette[0]);
    }
    TPixelWriter writer(bitmap, false);
    std::size_t at = pixels;
    const auto next = [&]() -> unsigned {
        if (at >= bytes.Size())
            ThrowShort();
        return *bytes.At(at++);
    };
    long long x = 0, y = 0;
    const auto put = [&](unsigned index) {
        if (x < width && y < height)
            Put(writer.FileRow(y) + 3 * x, palette[index]);
        ++x;
    };
    while (y < height) {
        const unsigned count = next();
        const unsigned value = next();
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i)
                put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        switch (value) {
        case 0:
            x = 0;
            ++y;
            break;
        case 1:
            return;
        case 2:
            x += next();
            y += next();
            break;
        default: {
            const unsigned stored = four ? (value + 1) / 2 : value;
            for (unsigned i = 0; i < value; ++i) {
                if (four) {
                    if (i % 2 == 0) {
                        const unsigned pair = next();
                        put(pair >> 4);
                        if (i + 1 < value)
                            put(pair & 15);
                    }
                } else {
                    put(next());
                }
            }
            if (stored % 2 != 0)
                ++at;
            break;
        }
        }
    }
}

inline TBitmap24 PlainDecodeBmp(std::span<const std::uint8_t> data)
{
    if (data.empty())
        return {};
    if (data.size() >= 2 && (data[0] != 'B' || data[1] != 'M'))
        ThrowInvalid();
    const TBytes bytes(data);
    bytes.Need(FileHeaderSize);
    const std::uint32_t offBits = bytes.U32(10);
    const THeader header = ReadHeader(bytes);
    CheckPictureSize(header.Width, header.Height);

    const unsigned bits = header.BitCount;
    if (offBits != 0 && offBits < header.PaletteStart)
        ThrowInvalid(); // pixel data inside the headers
    std::array<TBgr, 256> palette {};
    std::size_t pixels = offBits;
    if (bits <= 8 || header.ColoursUsed > 0) {
        std::size_t entries = header.ColoursUsed;
        if (entries == 0 || header.PaletteEntrySize == 3)
            entries = std::size_t(1) << bits;
        if (offBits == 0)
            pixels = header.PaletteStart + entries * header.PaletteEntrySize;
        if (bits <= 8) {
            // Some writers put the pixels where a full palette would still run on;
            // the entries cut off are black.
            entries = std::min({ entries, std::size_t(1) << bits,
                (pixels - header.PaletteStart) / header.PaletteEntrySize });
            bytes.Need(header.PaletteStart + entries * header.PaletteEntrySize);
            for (std::size_t i = 0; i < entries; ++i) {
                const std::uint8_t* entry
                    = bytes.At(header.PaletteStart + i * header.PaletteEntrySize);
                palette[i] = { entry[0], entry[1], entry[2] };
            }
        }
    } else if (offBits == 0) {
        pixels = header.PaletteStart;
    }

    if (header.Compression == BiRle8 || header.Compression == BiRle4) {
        bytes.Need(pixels);
        TBitmap24 picture(static_cast<int>(header.Width), static_cast<int>(header.Height));
        DecodeRle(bytes, header, pixels, palette, picture);
        return picture;
    }

    const auto stride = static_cast<std::size_t>((header.Width * bits + 31) / 32 * 4);
    const auto lastRow = static_cast<std::size_t>((header.Width * bits + 7) / 8);
    bytes.Need(pixels + std::size_t(header.Height - 1) * stride + lastRow);
    const int width = static_cast<int>(header.Width);
    const int height = static_cast<int>(header.Height);
    TBitmap24 picture(width, height);
    if (bits == 24) {
        // Already BGR rows padded to four bytes.
        for (int r = 0; r < height; ++r)
            std::memcpy(picture.Row(header.TopDown ? r : height - 1 - r),
                bytes.At(pixels + std::size_t(r) * stride), std::size_t(width) * 3);
        return picture;
    }
    DecodeUncompressed(bytes, header, pixels, stride, palette, picture);
    return picture;
}

} // namespace lumivane::oracle::bmp
