/*
 * Turns a field-by-field description into the raw bytes of an Exif segment. A spec goes through a
 * writer that appends integers in the chosen byte order, first the TIFF header, then IFD0 and, if
 * asked for, IFD1; the six signature bytes go in front last, so offsets in the spec count from the
 * TIFF header and not from the segment's start. The remaining helpers cut, join or patch finished
 * byte vectors, and the list of broken segments is made with them.
 */
#pragma once

// Exif APP1 segments built field by field, so a test states exactly the layout it
// needs, and JPEG files carrying them.

#include "Orientation.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace lumivane::test {

inline constexpr std::uint16_t OrientationTag = 0x0112;
inline constexpr std::uint16_t ShortType = 3;
inline constexpr std::uint16_t LongType = 4;

struct TExifEntry {
    std::uint16_t Tag = OrientationTag;
    std::uint16_t Type = ShortType;
    std::uint32_t Count = 1;
    std::uint32_t Value = 1; // a single SHORT sits in the first two bytes of the field
};

struct TExifSpec {
    bool BigEndian = false;
    std::uint16_t Magic = 42;
    std::uint32_t Directory = 8; // IFD0's offset from the TIFF header
    std::vector<TExifEntry> Entries;
    // Ignored when NextEntries is not empty: ExifSegment then works out the offset itself.
    std::uint32_t NextDirectory = 0;
    std::vector<TExifEntry> NextEntries; // IFD1, placed right after IFD0 when given
};

class TExifWriter {
public:
    explicit TExifWriter(bool bigEndian)
        : FBigEndian(bigEndian)
    {
    }
    // Appends the low `size` bytes of the value, dropping higher ones. 0x0112 in two bytes becomes
    // 01 12 big-endian and 12 01 little-endian. The size must not exceed 4, since a shift by 32
    // bits or more is undefined.
    void Put(std::uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            FBytes.push_back(
                static_cast<std::uint8_t>(value >> (8 * (FBigEndian ? size - 1 - i : i))));
    }
    void PutEntries(const std::vector<TExifEntry>& entries, std::uint32_t next)
    {
        Put(static_cast<std::uint32_t>(entries.size()), 2);
        for (const TExifEntry& entry : entries) {
            Put(entry.Tag, 2);
            Put(entry.Type, 2);
            Put(entry.Count, 4);
            // A single SHORT is written as two bytes and two of padding. Written as four bytes, a
            // big-endian 6 would be 00 00 00 06, and a reader of the first two would see 0.
            if (entry.Type == ShortType && entry.Count == 1) {
                Put(entry.Value, 2);
                Put(0, 2);
            } else {
                Put(entry.Value, 4);
            }
        }
        Put(next, 4);
    }
    // Writable, so that ExifSegment can pad the buffer between two Puts.
    std::vector<std::uint8_t>& Bytes() { return FBytes; }

private:
    bool FBigEndian;
    std::vector<std::uint8_t> FBytes;
};

// The segment's data as libjpeg hands it over: "Exif\0\0", then the TIFF structure.
inline std::vector<std::uint8_t> ExifSegment(const TExifSpec& spec)
{
    TExifWriter tiff(spec.BigEndian);
    // Both bytes of the mark are equal ("MM" or "II"), so it comes out the same in either byte
    // order.
    tiff.Put(spec.BigEndian ? 0x4D4D : 0x4949, 2);
    tiff.Put(spec.Magic, 2);
    tiff.Put(spec.Directory, 4);
    // Zeros fill the gap up to a directory placed beyond the 8-byte header. The max keeps a
    // smaller offset from cutting the header: the entries then still start at 8, and only the
    // stored offset differs.
    tiff.Bytes().resize(std::max<std::size_t>(tiff.Bytes().size(), spec.Directory), 0);
    std::uint32_t next = spec.NextDirectory;
    // IFD1 starts after IFD0's count (2), its entries (12 each) and its next offset (4): with one
    // entry at offset 8, that is 8 + 2 + 12 + 4 = 26. This matches the real position only when
    // Directory is at least 8.
    if (!spec.NextEntries.empty())
        next = static_cast<std::uint32_t>(spec.Directory + 2 + spec.Entries.size() * 12 + 4);
    tiff.PutEntries(spec.Entries, next);
    if (!spec.NextEntries.empty())
        tiff.PutEntries(spec.NextEntries, 0);
    std::vector<std::uint8_t> segment = { 'E', 'x', 'i', 'f', 0, 0 };
    std::copy(tiff.Bytes().begin(), tiff.Bytes().end(), std::back_inserter(segment));
    return segment;
}

inline std::vector<std::uint8_t> OrientationSegment(int value, bool bigEndian = false)
{
    return ExifSegment(
        { .BigEndian = bigEndian, .Entries = { { .Value = static_cast<std::uint32_t>(value) } } });
}

inline std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return { text.begin(), text.end() };
}

inline std::vector<std::uint8_t> Joined(
    std::vector<std::uint8_t> first, std::span<const std::uint8_t> second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

inline std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size)
{
    // A size above the current one would append zeros instead of cutting.
    bytes.resize(size);
    return bytes;
}

// The JPEG with an application segment (marker 0xE0 + n, data as given) right after SOI.
inline std::vector<std::uint8_t> WithSegment(
    std::span<const std::uint8_t> jpeg, std::span<const std::uint8_t> data, int app = 1)
{
    // The file must hold at least the two bytes of SOI.
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    // The length field counts its own two bytes but not the marker: 32 bytes of data give 34,
    // stored as 00 22. Data over 65533 bytes would overflow the field.
    const std::size_t length = data.size() + 2;
    out.push_back(0xFF);
    out.push_back(static_cast<std::uint8_t>(0xE0 + app));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// A little-endian segment with IFD0's offset replaced.
inline std::vector<std::uint8_t> DirectoryAt(
    std::vector<std::uint8_t> segment, std::uint32_t offset)
{
    // The offset field is at 10: six signature bytes, then byte order and magic, two each.
    for (int i = 0; i < 4; ++i)
        segment[10 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    return segment;
}

struct TBrokenExif {
    const char* Name;
    std::vector<std::uint8_t> Segment;
};

// Segments that must read as Upright, each one step away from a valid one.
inline std::vector<TBrokenExif> BrokenExifSegments()
{
    // Little-endian and 32 bytes long, which the fixed positions and DirectoryAt below rely on.
    const std::vector<std::uint8_t> valid = OrientationSegment(6);
    // Signature, TIFF header, count: the directory's one entry ends here.
    const std::size_t entryEnd = 6 + 8 + 2 + 12;
    std::vector<std::uint8_t> im = valid;
    im[7] = 'M';
    std::vector<std::uint8_t> lower = valid;
    lower[0] = 'e';
    return {
        { "no bytes", {} },
        { "the signature alone", Bytes(std::string("Exif\0\0", 6)) },
        { "the signature cut short", Bytes(std::string("Exif\0", 5)) },
        { "another signature",
            Joined(Bytes(std::string("Exif\0\1", 6)), std::span(valid).subspan(6)) },
        { "a lower-case signature", lower },
        { "byte order \"IM\"", im },
        { "TIFF magic 43", ExifSegment({ .Magic = 43, .Entries = { { .Value = 6 } } }) },
        { "the TIFF header cut short", Cut(valid, 6 + 7) },
        { "IFD0 past the end", DirectoryAt(valid, static_cast<std::uint32_t>(valid.size())) },
        { "IFD0 at offset 2^32 - 1", DirectoryAt(valid, 0xFFFFFFFF) },
        { "IFD0's count cut short", Cut(valid, 6 + 8 + 1) },
        { "IFD0's entry cut short by one byte", Cut(valid, entryEnd - 1) },
        { "IFD0 counting more entries than the segment holds",
            [&] {
                // Ends the segment right after its one entry, then raises the low byte of the
                // count to 2, so the second entry has no bytes at all.
                std::vector<std::uint8_t> bytes = Cut(valid, entryEnd);
                bytes[6 + 8] = 2;
                return bytes;
            }() },
        { "value 0", OrientationSegment(0) },
        { "value 9", OrientationSegment(9) },
        { "value 0xFFFF, big-endian", OrientationSegment(0xFFFF, true) },
        { "value 0x0600 (6 read in the wrong byte order)", OrientationSegment(0x0600, true) },
        { "type LONG", ExifSegment({ .Entries = { { .Type = LongType, .Value = 6 } } }) },
        { "type SSHORT", ExifSegment({ .Entries = { { .Type = 8, .Value = 6 } } }) },
        { "count 0", ExifSegment({ .Entries = { { .Count = 0, .Value = 6 } } }) },
        { "count 2", ExifSegment({ .Entries = { { .Count = 2, .Value = 6 } } }) },
        { "no orientation entry",
            ExifSegment({ .Entries = { { .Tag = 0x011A, .Type = 5, .Value = 74 } } }) },
        { "the orientation in IFD1 only",
            ExifSegment({ .Entries = { { .Tag = 0x0128, .Value = 2 } },
                .NextEntries = { { .Value = 6 } } }) },
    };
}

} // namespace lumivane::test
