/*
 * Checks how a picture's orientation is read from Exif data and how it reaches the receiver of the
 * decoded rows. The first tests hand segment bytes, built in memory or read from sample files,
 * straight to ReadExifOrientation. The last one puts such segments into a JPEG file, runs
 * DecodeJpeg with a recording sink and compares both the reported orientation and the pixels.
 */
#include "ExifOrientation.h"
#include "ExifSegments.h"
#include "JpegDecoder.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <jpeglib.h>

namespace lumivane {
namespace {

using namespace lumivane::test;

TEST(ReadExifOrientation, ReadsTheEightValuesInBothByteOrders)
{
    // The cast ties the enumerators of TOrientation to the numbers 1 to 8 stored in the segment,
    // so renumbering them breaks this test.
    for (const bool bigEndian : { false, true })
        for (int value = 1; value <= 8; ++value)
            EXPECT_EQ(ReadExifOrientation(OrientationSegment(value, bigEndian)),
                static_cast<TOrientation>(value))
                << value << (bigEndian ? " MM" : " II");
}

// Where the entry stands, and what else the segment holds, does not matter.
TEST(ReadExifOrientation, FindsTheEntryWhereverIfd0Holds)
{
    // An entry given with a Value alone is the orientation entry; those with a Tag of their own
    // are the others around it. The cut keeps 28 bytes: 6 of Exif identifier, 8 of TIFF header, 2
    // of entry count and one 12-byte entry. With IFD1 present, the 2 in IFD0 counts and the 6 does
    // not.
    const struct {
        const char* Name;
        std::vector<std::uint8_t> Segment;
        TOrientation Expected;
    } cases[] = {
        { "after other entries, big-endian",
            ExifSegment({ .BigEndian = true,
                .Entries = { { .Tag = 0x010F, .Type = 2, .Count = 4, .Value = 0x41424300 },
                    { .Tag = 0x011A, .Type = 5, .Value = 98 }, { .Value = 8 } } }),
            TOrientation::TurnCounterClockwise },
        { "IFD0 further into the segment",
            ExifSegment({ .Directory = 40, .Entries = { { .Value = 3 } } }),
            TOrientation::Turn180 },
        { "the next-IFD offset left out", Cut(OrientationSegment(5), 6 + 8 + 2 + 12),
            TOrientation::Transpose },
        { "trailing bytes", Joined(OrientationSegment(7), Bytes("padding")),
            TOrientation::Transverse },
        { "IFD1 with another orientation",
            ExifSegment({ .Entries = { { .Value = 2 } }, .NextEntries = { { .Value = 6 } } }),
            TOrientation::MirrorLeftRight },
        { "written by exiftool, MM",
            ReadBytes(DataPath("../fuzz/seeds/fuzz-exif/exif-turned-6.app1")),
            TOrientation::TurnClockwise },
        { "written by exiftool, II",
            ReadBytes(DataPath("../fuzz/seeds/fuzz-exif/exif-turned-8-ii.app1")),
            TOrientation::TurnCounterClockwise },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadExifOrientation(c.Segment), c.Expected) << c.Name;
}

TEST(ReadExifOrientation, AnythingElseIsUpright)
{
    for (const TBrokenExif& c : BrokenExifSegments())
        EXPECT_EQ(ReadExifOrientation(c.Segment), TOrientation::Upright) << c.Name;
    // Every cut of a valid segment that loses part of its directory.
    for (const bool bigEndian : { false, true }) {
        // Sizes 0 to 27 are tried; 28 bytes are already enough, as the test above shows. The
        // stored value is 6, so Upright can only mean that the segment was refused.
        const std::vector<std::uint8_t> valid = OrientationSegment(6, bigEndian);
        for (std::size_t size = 0; size < 6 + 8 + 2 + 12; ++size)
            EXPECT_EQ(ReadExifOrientation(Cut(valid, size)), TOrientation::Upright)
                << size << " bytes" << (bigEndian ? " MM" : " II");
    }
}

// Records what the decoder tells a sink about the orientation, and when.
class TOrientRecorder final : public TRowSink {
public:
    void Orient(TOrientation orientation) override
    {
        // The check sits in the sink because the order of the calls cannot be seen once decoding
        // is over.
        EXPECT_FALSE(FBegun) << "Orient after Begin";
        ++FOrients;
        FOrientation = orientation;
    }
    void Begin(int width, int height) override
    {
        FBegun = true;
        // Row writes into this bitmap, so Begin has to come before the first row.
        FPicture = TBitmap24(width, height);
    }
    void Row(int y, const std::uint8_t* bgr) override
    {
        // Copies three bytes for each pixel of the width given to Begin.
        std::memcpy(FPicture.Row(y), bgr, std::size_t(FPicture.Width()) * 3);
    }
    int Orients() const { return FOrients; }
    TOrientation Orientation() const { return FOrientation; }
    const TBitmap24& Picture() const { return FPicture; }

private:
    bool FBegun = false;
    int FOrients = 0;
    // Starts as Upright, which is also a value that can be reported; only the count of calls tells
    // a report of Upright from no report.
    TOrientation FOrientation = TOrientation::Upright;
    TBitmap24 FPicture;
};

// The decoder takes the first Exif APP1 segment, whatever comes before it, tells the sink
// before Begin, and still delivers the stored rows.
TEST(DecodeJpeg, TellsTheSinkTheFirstExifSegmentsOrientation)
{
    const std::vector<std::uint8_t> plain = ReadBytes(DataPath("baseline.jpg"));
    constexpr char XmpData[] = "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>";
    // The data has a zero byte in the middle, so the length is passed explicitly; the - 1 leaves
    // out only the literal's final terminator.
    const std::vector<std::uint8_t> xmp = Bytes(std::string(XmpData, sizeof XmpData - 1));
    // Each WithSegment call puts its segment ahead of those already there, so the outer call's
    // segment comes first in the file: with 3 inside and 5 outside, 5 is expected. A first segment
    // with the invalid value 9 gives Upright, and the valid 3 behind it is not used.
    const struct {
        const char* Name;
        std::vector<std::uint8_t> File;
        TOrientation Expected;
        // The rows that leave this out are all made from baseline.jpg and share its reference
        // image.
        const char* Stored = "baseline.ppm";
    } cases[] = {
        { "no APP1", plain, TOrientation::Upright },
        { "Exif", WithSegment(plain, OrientationSegment(6)), TOrientation::TurnClockwise },
        { "XMP, then Exif", WithSegment(WithSegment(plain, OrientationSegment(8)), xmp),
            TOrientation::TurnCounterClockwise },
        { "two Exif segments",
            WithSegment(WithSegment(plain, OrientationSegment(3, true)), OrientationSegment(5)),
            TOrientation::Transpose },
        { "a broken Exif segment first",
            WithSegment(WithSegment(plain, OrientationSegment(3)), OrientationSegment(9)),
            TOrientation::Upright },
        { "Exif in APP2", WithSegment(plain, OrientationSegment(6), 2), TOrientation::Upright },
        { "exiftool's", ReadBytes(DataPath("exif-turned-6.jpg")), TOrientation::TurnClockwise,
            "exif-turned.ppm" },
    };
    for (const auto& c : cases) {
        TSpanReader reader(c.File);
        TOrientRecorder sink;
        DecodeJpeg(reader, sink);
        // One call is expected in every case, so a file without Exif data must report Upright too.
        EXPECT_EQ(sink.Orients(), 1) << c.Name;
        EXPECT_EQ(sink.Orientation(), c.Expected) << c.Name;
        // The reference holds the rows as stored, so the decoder must report the turn without
        // applying it.
        EXPECT_TRUE(SameImage(sink.Picture().View(), ReadPnm(DataPath(c.Stored)).View())) << c.Name;
    }
}

} // namespace
} // namespace lumivane
