/*
 * Finds the orientation entry of an Exif segment by walking its TIFF structure: byte order mark,
 * magic number, directory offset, then the directory's entries. ReadExifOrientation checks each
 * step before it relies on the next and returns Upright as soon as one fails. Multi-byte numbers
 * are read through TTiffBytes, which holds the byte order and checks the bounds, so an offset
 * taken from the file can be handed to it as it is.
 */
#include "ExifOrientation.h"

#include <algorithm>
#include <optional>

namespace lumivane {

namespace {

constexpr std::uint8_t ExifSignature[] = { 'E', 'x', 'i', 'f', 0, 0 };
constexpr std::size_t TiffHeaderSize = 8;
constexpr std::uint16_t TiffMagic = 42;
constexpr std::size_t EntrySize = 12;
constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t ShortType = 3;

// Reads the TIFF structure in its own byte order; every read says whether the
// bytes it needs lie inside the segment.
class TTiffBytes {
public:
    TTiffBytes(std::span<const std::uint8_t> bytes, bool bigEndian)
        : FBytes(bytes)
        , FBigEndian(bigEndian)
    {
    }

    std::optional<std::uint32_t> Read(std::uint64_t at, int size) const
    {
        // The first test keeps the subtraction from wrapping below zero; at + size is never
        // formed, so a huge offset cannot overflow it.
        if (at > FBytes.size() || FBytes.size() - at < std::uint64_t(size))
            return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            // The most significant byte is taken first in either order: for size 2, little-endian
            // reads at + 1 and then at, so the bytes 12 01 give 0x0112.
            const std::uint8_t byte = FBytes[at + (FBigEndian ? i : size - 1 - i)];
            value = (value << 8) | byte;
        }
        return value;
    }
    std::optional<std::uint32_t> U16(std::uint64_t at) const { return Read(at, 2); }
    std::optional<std::uint32_t> U32(std::uint64_t at) const { return Read(at, 4); }
    std::uint64_t Size() const { return FBytes.size(); }

private:
    std::span<const std::uint8_t> FBytes;
    bool FBigEndian;
};

} // namespace

bool IsExifSegment(std::span<const std::uint8_t> segment)
{
    return segment.size() >= std::size(ExifSignature)
        && std::equal(std::begin(ExifSignature), std::end(ExifSignature), segment.begin());
}

TOrientation ReadExifOrientation(std::span<const std::uint8_t> segment)
{
    if (!IsExifSegment(segment))
        return TOrientation::Upright;
    // Offsets inside the TIFF structure count from its header.
    const std::span<const std::uint8_t> tiff = segment.subspan(std::size(ExifSignature));
    if (tiff.size() < TiffHeaderSize)
        return TOrientation::Upright;
    bool bigEndian = false;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        bigEndian = true;
    else if (tiff[0] != 'I' || tiff[1] != 'I')
        return TOrientation::Upright;
    const TTiffBytes bytes(tiff, bigEndian);
    if (bytes.U16(2) != TiffMagic)
        return TOrientation::Upright;
    const std::optional<std::uint32_t> directory = bytes.U32(4);
    if (!directory)
        return TOrientation::Upright;
    const std::optional<std::uint32_t> count = bytes.U16(*directory);
    // A directory whose entries run past the segment is a segment cut short.
    if (!count || std::uint64_t(*directory) + 2 + std::uint64_t(*count) * EntrySize > bytes.Size())
        return TOrientation::Upright;
    for (std::uint32_t i = 0; i < *count; ++i) {
        // Entries follow the 2-byte count: with the directory at 8, entry 1 starts at 8 + 2 + 12 =
        // 22.
        const std::uint64_t entry = std::uint64_t(*directory) + 2 + std::uint64_t(i) * EntrySize;
        if (bytes.U16(entry) != OrientationTag)
            continue;
        // A SHORT fills the first two bytes of the entry's 4-byte value field in both byte orders;
        // read as U32, a big-endian 6 would come out as 0x00060000.
        const std::optional<std::uint32_t> value = bytes.U16(entry + 8);
        // The first orientation entry decides: a malformed one ends the search, even if another
        // follows.
        if (bytes.U16(entry + 2) != ShortType || bytes.U32(entry + 4) != 1u || !value || *value < 1
            || *value > 8)
            return TOrientation::Upright;
        return static_cast<TOrientation>(*value);
    }
    return TOrientation::Upright;
}

} // namespace lumivane
