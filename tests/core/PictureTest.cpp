#include "Picture.h"
#include "BmpWriter.h"
#include "ByteReader.h"
#include "Error.h"
#include "JpegEncoder.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace lumivane {
namespace {

using namespace lumivane::test;

struct TFormatCase {
    const char* Path;
    TPictureFormat Format;
};

TEST(PictureFormatOf, TakesTheExtensionFromTheLastDotOfTheFileName)
{
    const TFormatCase cases[] = {
        { "photo.jpg", TPictureFormat::Jpeg },
        { "PHOTO.JPG", TPictureFormat::Jpeg },
        { "Photo.Bmp", TPictureFormat::Bmp },
        { "dir/a.b.bmp", TPictureFormat::Bmp },
        { ".jpg", TPictureFormat::Jpeg },
        { "photo.jpeg", TPictureFormat::None },
        { "photo.png", TPictureFormat::None },
        { "photo.gif", TPictureFormat::None },
        { "photo", TPictureFormat::None },
        { "photo.", TPictureFormat::None },
        { "photo.jpg.txt", TPictureFormat::None },
        { "photo.jpg ", TPictureFormat::None },
        { "pictures.jpg/photo", TPictureFormat::None },
        { "写真.JPG", TPictureFormat::Jpeg },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PictureFormatOf(std::filesystem::path(reinterpret_cast<const char8_t*>(c.Path))),
            c.Format)
            << c.Path;
}

// A path of neither kind is refused before a decoder reads it, whatever the
// file holds (here a real BMP under another name) and by every loader.
TEST(PictureFormatOf, APathOfNeitherKindIsRefusedByTheLoaders)
{
    TTempDir folder;
    const std::filesystem::path renamed = folder / "picture.png";
    std::filesystem::copy_file(DataPath("im-rle8.bmp"), renamed);
    const std::string message = PathText(renamed) + " は JPEG でも BMP でもありません";
    const std::function<void()> loads[] = {
        [&] { LoadZoomedToSquare(renamed, 240); },
        [&] { LoadZoomedPicture(renamed, 10, 10); },
        [&] { LoadFullPicture(renamed); },
    };
    for (const auto& load : loads) {
        try {
            load();
            ADD_FAILURE() << "loaded";
        } catch (const EError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

struct TFitCase {
    int Base, Width, Height;
    TSize Fitted;
};

TEST(FitToSquare, LongerSideBecomesTheBaseAndTheOtherIsRounded)
{
    const TFitCase cases[] = {
        { 240, 800, 600, { 240, 180 } },
        { 240, 600, 800, { 180, 240 } },
        { 240, 1000, 333, { 240, 80 } }, // 79.92
        { 240, 333, 1000, { 80, 240 } },
        { 240, 500, 500, { 240, 240 } },
        { 1040, 17, 11, { 1040, 673 } }, // enlarging: 672.94
        // Exact ties go to the even neighbour: 1.5, 2.5, 3.5.
        { 240, 480, 3, { 240, 2 } },
        { 240, 480, 5, { 240, 2 } },
        { 240, 480, 7, { 240, 4 } },
        { 240, 5, 480, { 2, 240 } },
        // 160 / 448 * 21 is 7.5 exactly, but 160 / 448 rounds down in extended
        // precision first, so the product falls just short of the tie (in double
        // precision, or multiplying first, it would be 8).
        { 160, 448, 21, { 160, 7 } },
        { 160, 21, 448, { 7, 160 } },
        { 240, 0, 5, { 0, 240 } },
        { 0, 800, 600, { 0, 0 } },
        // A shorter side that rounds to 0 keeps one pixel: 0.004, 0.498, and
        // 0.5, a tie that goes to the even 0; 0.501 rounds to 1 by itself.
        { 240, 1, 65500, { 1, 240 } },
        { 240, 65500, 1, { 240, 1 } },
        { 1040, 30000, 1, { 1040, 1 } },
        { 160, 1, 321, { 1, 160 } },
        { 240, 1, 480, { 1, 240 } },
        { 240, 1, 479, { 1, 240 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitToSquare(c.Base, c.Width, c.Height), c.Fitted)
            << c.Base << ": " << c.Width << " x " << c.Height;
}

TEST(FitToSquare, EmptyPictureIsADivisionByZero)
{
    EXPECT_THROW(FitToSquare(240, 0, 0), EZeroDivide);
}

// A JPEG of width x height written by libjpeg: a ramp along its longer side,
// so the resampled strip has something to get wrong.
std::vector<std::uint8_t> RampJpeg(int width, int height)
{
    std::vector<std::uint8_t> samples;
    samples.reserve(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int along = width > height ? x : y;
            samples.push_back(static_cast<std::uint8_t>(along / 97));
            samples.push_back(static_cast<std::uint8_t>(along * 7));
            samples.push_back(200);
        }
    return EncodeJpeg({ .Width = width, .Height = height, .Quality = 75 }, samples, 3);
}

// Pictures one pixel thin are shown one pixel thin, resampled exactly as
// the plain path resamples them, on one core and on several.
TEST(LoadZoomedToSquare, ThinPicturesKeepOnePixelAcross)
{
    TTempDir dir;
    WriteBytes(dir / "tall.jpg", RampJpeg(1, 65500));
    WriteBytes(dir / "wide.jpg", RampJpeg(65500, 1));
    WriteBmp24(dir / "tall.bmp", RandomBitmap(1, 30000, 5).View());
    WriteBmp24(dir / "wide.bmp", RandomBitmap(30000, 1, 6).View());
    const struct {
        const char* Name;
        int Base;
        TSize Fitted;
    } cases[] = {
        { "tall.jpg", 240, { 1, 240 } },
        { "wide.jpg", 240, { 240, 1 } },
        { "tall.bmp", 240, { 1, 240 } },
        { "wide.bmp", 1040, { 1040, 1 } },
    };
    for (const auto& c : cases) {
        const TBitmap24 full = LoadFullPicture(dir / c.Name);
        const TBitmap24 expected = ZoomGraphic(full.View(), c.Fitted.Width, c.Fitted.Height);
        for (const int threads : { 1, 4 }) {
            const TZoomedPicture fitted = LoadZoomedToSquare(dir / c.Name, c.Base, threads);
            EXPECT_TRUE(SameImage(fitted.Picture.View(), expected.View()))
                << c.Name << " on " << threads;
        }
    }
}

TEST(CentreOffset, HalvesTheDifferenceTruncatingTowardZero)
{
    const struct {
        int Outer, Inner, Offset;
    } cases[] = { { 240, 180, 30 }, { 240, 80, 80 }, { 240, 240, 0 }, { 240, 84, 78 },
        { 240, 45, 97 }, { 240, 241, 0 }, { 240, 243, -1 }, { 160, 1040, -440 } };
    for (const auto& c : cases)
        EXPECT_EQ(CentreOffset(c.Outer, c.Inner), c.Offset) << c.Outer << " - " << c.Inner;
}

std::string Utf8(const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return { text.begin(), text.end() };
}

std::string LoadError(const std::function<void()>& load)
{
    try {
        load();
    } catch (const EError& error) {
        return error.what();
    }
    return "no error";
}

TEST(FileReading, FileThatCannotBeOpenedNamesItsPath)
{
    TTempDir dir;
    const std::filesystem::path missing = dir / reinterpret_cast<const char*>(u8"無い.jpg");
    const std::string message = "ファイル " + Utf8(missing) + " は開けません";
    EXPECT_EQ(LoadError([&] { TFileReader reader(missing); }), message);
    EXPECT_EQ(LoadError([&] { ReadWholeFile(missing); }), message);
    EXPECT_EQ(LoadError([&] { LoadZoomedToSquare(missing, 240); }), message);
    const std::filesystem::path folder = dir / "folder.bmp";
    std::filesystem::create_directory(folder);
    EXPECT_EQ(LoadError([&] { LoadZoomedToSquare(folder, 240); }),
        "ファイル " + Utf8(folder) + " は開けません");
}

TEST(IsDeviceName, TakesEveryDeviceNameInAnyCaseWithAnyExtension)
{
    std::vector<std::string> devices = { "con", "prn", "aux", "nul", "conin$", "conout$" };
    for (const char* port : { "com", "lpt" }) {
        for (char digit = '1'; digit <= '9'; ++digit)
            devices.push_back(std::string(port) + digit);
        for (const char* superscript : { "\u00B9", "\u00B2", "\u00B3" })
            devices.push_back(std::string(port) + superscript);
    }
    const auto named = [](const std::string& name) {
        return std::filesystem::path(std::u8string(name.begin(), name.end()));
    };
    for (const std::string& device : devices) {
        std::string upper = device, mixed = device;
        for (std::size_t i = 0; i < device.size(); ++i) {
            upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(device[i])));
            if (i % 2 == 0)
                mixed[i] = upper[i];
        }
        for (const std::string& name : { device, upper, mixed, device + ".jpg", upper + ".JPG",
                 mixed + ".Bmp", device + ".tar.jpg", device + " .jpg", device + "  ", device + ".",
                 "pictures/" + device + ".jpg", "C:\\pictures\\" + upper + ".jpg",
                 "C:" + device + ".jpg", device + ":", device + ":.jpg" })
            EXPECT_TRUE(IsDeviceName(named(name))) << name;
    }
    for (const char* name :
        { "", "a.jpg", "com0.jpg", "lpt0.jpg", "com10.jpg", "comx.jpg", "con_.jpg", "acon.jpg",
            "conin.jpg", "con$.jpg", " con.jpg", "a.con", "a.com1.jpg", "photo.nul", "com1/a.jpg",
            "C:\\com1\\a.jpg", "com\u2074.jpg", "\uFF43on.jpg", "coms.jpg", "nul1.jpg", "co.jpg" })
        EXPECT_FALSE(IsDeviceName(named(name))) << name;
}

// The path by which a file named like a device is reached on disk: Windows
// maps such names to the device only in the paths it parses.
std::filesystem::path Verbatim(const std::filesystem::path& path)
{
#ifdef _WIN32
    return L"\\\\?\\" + std::filesystem::absolute(path).make_preferred().wstring();
#else
    return path;
#endif
}

// Only files on disk are read, whatever else a picture's path names: a real
// file named like a device is not there (the frame would open the device),
// and neither is a folder, a device by its own path, a FIFO or nothing at
// all. Opening never waits on the other end: a FIFO without a writer
// would keep a blocking open waiting for good.
TEST(FileReading, OnlyFilesOnDiskAreRead)
{
    TTempDir dir;
    const std::vector<std::uint8_t> jpeg = ReadBytes(DataPath("baseline.jpg"));
    WriteBytes(dir / "a.jpg", jpeg);
    std::vector<std::filesystem::path> notOnDisk = { dir / "com1.jpg", dir / "Aux.tar.jpg",
        dir / "nul.bmp", dir / "missing.jpg", dir / "folder.jpg", dir / "missing" / "a.jpg" };
    WriteBytes(Verbatim(dir / "com1.jpg"), jpeg);
    WriteBytes(Verbatim(dir / "Aux.tar.jpg"), jpeg);
    WriteBytes(Verbatim(dir / "nul.bmp"), jpeg);
    std::filesystem::create_directory(dir / "folder.jpg");
#ifdef _WIN32
    // Wine's view of the Unix devices; on Windows a path that is not there.
    notOnDisk.push_back("Z:\\dev\\null");
#else
    ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
    notOnDisk.push_back(dir / "fifo.jpg");
    notOnDisk.push_back("/dev/null");
    notOnDisk.push_back("/dev/zero");
#endif
    EXPECT_TRUE(IsDiskFile(dir / "a.jpg"));
    EXPECT_EQ(ReadBytes(Verbatim(dir / "com1.jpg")), jpeg) << "the file under the name";
    for (const std::filesystem::path& path : notOnDisk) {
        EXPECT_FALSE(IsDiskFile(path)) << path;
        EXPECT_THROW(TFileReader reader(path), ENoDiskFile) << path;
        EXPECT_EQ(
            LoadError([&] { ReadWholeFile(path); }), "ファイル " + Utf8(path) + " は開けません");
    }
    for (const char* name : { "com1.jpg", "Aux.tar.jpg", "nul.bmp" }) {
        EXPECT_THROW(LoadZoomedToSquare(dir / name, 240), ENoDiskFile) << name;
        std::filesystem::remove(Verbatim(dir / name));
    }
}

TEST(FileReading, ReadersDeliverEveryByteInOrder)
{
    const std::vector<std::uint8_t> expected = ReadBytes(DataPath("progressive.jpg"));
    EXPECT_EQ(ReadWholeFile(DataPath("progressive.jpg")), expected);
    EXPECT_TRUE(ReadWholeFile(DataPath("empty.jpg")).empty());
    TFileReader file(DataPath("progressive.jpg"));
    TSpanReader span(expected);
    for (TByteReader* reader :
        { static_cast<TByteReader*>(&file), static_cast<TByteReader*>(&span) }) {
        std::vector<std::uint8_t> got;
        std::uint8_t chunk[100];
        while (const std::size_t count = reader->Read(chunk, sizeof chunk))
            got.insert(got.end(), chunk, chunk + count);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(reader->Read(chunk, sizeof chunk), 0u) << "after the end";
    }
}

// Passing over bytes lands where reading them would have, and stops at the
// end: for a file (which seeks), a span, and a reader that can only read.
TEST(FileReading, SkippedBytesAreThoseAReadWouldHaveGiven)
{
    TTempDir dir;
    std::vector<std::uint8_t> expected(300000);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    WriteBytes(dir / "bytes", expected);
    class TReadOnly final : public TByteReader {
    public:
        explicit TReadOnly(std::span<const std::uint8_t> bytes)
            : FSpan(bytes)
        {
        }
        std::size_t Read(std::uint8_t* buffer, std::size_t size) override
        {
            return FSpan.Read(buffer, size);
        }

    private:
        TSpanReader FSpan;
    };
    TFileReader file(dir / "bytes");
    TSpanReader span(expected);
    TReadOnly readOnly(expected);
    for (TByteReader* reader : { static_cast<TByteReader*>(&file), static_cast<TByteReader*>(&span),
             static_cast<TByteReader*>(&readOnly) }) {
        std::uint8_t chunk[10];
        EXPECT_EQ(reader->SkipBytes(3), 3u);
        ASSERT_EQ(reader->Read(chunk, 2), 2u);
        EXPECT_EQ(std::vector<std::uint8_t>(chunk, chunk + 2),
            std::vector<std::uint8_t>(expected.begin() + 3, expected.begin() + 5));
        EXPECT_EQ(reader->SkipBytes(150000), 150000u) << "past a read buffer";
        ASSERT_EQ(reader->Read(chunk, 1), 1u);
        EXPECT_EQ(chunk[0], expected[150005]);
        EXPECT_EQ(reader->SkipBytes(1u << 30), expected.size() - 150006) << "stops at the end";
        EXPECT_EQ(reader->SkipBytes(5), 0u);
        EXPECT_EQ(reader->Read(chunk, 1), 0u);
    }
}

// A 24-bit BMP written to disk, so the in-place path goes through a real file.
std::filesystem::path WriteRandomBmp(const TTempDir& dir, int width, int height)
{
    std::filesystem::path path = dir / "random.bmp";
    WriteBmp24(path, RandomBitmap(width, height, 7).View());
    return path;
}

// Decoding straight into the resampler gives exactly what the plain path gives:
// decode the whole picture, then resample it.
TEST(LoadZoomedToSquare, EqualsZoomingTheFullPicture)
{
    TTempDir dir;
    const std::filesystem::path bmp = WriteRandomBmp(dir, 37, 23);
    const struct {
        std::filesystem::path Path;
        int Base;
    } cases[] = {
        { DataPath("baseline.jpg"), 240 },
        { DataPath("progressive.jpg"), 1040 },
        { DataPath("grayscale.jpg"), 160 },
        { DataPath("ycck.jpg"), 240 },
        { DataPath("truncated.jpg"), 320 },
        { DataPath("im-rle8.bmp"), 240 },
        { bmp, 240 },
        { bmp, 16 },
    };
    for (const auto& c : cases) {
        const TBitmap24 full = LoadFullPicture(c.Path);
        const TSize size = FitToSquare(c.Base, full.Width(), full.Height());
        const TZoomedPicture fitted = LoadZoomedToSquare(c.Path, c.Base);
        EXPECT_EQ(fitted.SourceWidth, full.Width()) << c.Path;
        EXPECT_EQ(fitted.SourceHeight, full.Height()) << c.Path;
        EXPECT_TRUE(SameImage(
            fitted.Picture.View(), ZoomGraphic(full.View(), size.Width, size.Height).View()))
            << c.Path << " at " << c.Base;
    }
}

TEST(LoadZoomedPicture, ZoomsToExactlyTheGivenSize)
{
    TTempDir dir;
    for (const std::filesystem::path& path :
        { DataPath("baseline.jpg"), WriteRandomBmp(dir, 9, 30) }) {
        const TZoomedPicture zoomed = LoadZoomedPicture(path, 50, 7);
        EXPECT_EQ(zoomed.Picture.Width(), 50);
        EXPECT_EQ(zoomed.Picture.Height(), 7);
        EXPECT_TRUE(SameImage(
            zoomed.Picture.View(), ZoomGraphic(LoadFullPicture(path).View(), 50, 7).View()))
            << path;
    }
}

TEST(LoadFullPicture, IsTheDecodedPicture)
{
    EXPECT_TRUE(SameImage(LoadFullPicture(DataPath("baseline.jpg")).View(),
        ReadPnm(DataPath("baseline.ppm")).View()));
    TTempDir dir;
    const TBitmap24 random = RandomBitmap(6, 4, 3);
    WriteBmp24(dir / "r.bmp", random.View());
    EXPECT_TRUE(SameImage(LoadFullPicture(dir / "r.bmp").View(), random.View()));
    const TBitmap24 empty = LoadFullPicture(DataPath("empty.bmp"));
    EXPECT_EQ(empty.Width(), 0);
    EXPECT_EQ(empty.Height(), 0);
}

// Upper-case extensions and names outside ASCII load like any other.
TEST(LoadZoomedToSquare, LoadsAnyLetterCaseAndUnicodeName)
{
    TTempDir dir;
    const std::vector<std::uint8_t> jpeg = ReadBytes(DataPath("baseline.jpg"));
    const TBitmap24 expected = LoadZoomedToSquare(DataPath("baseline.jpg"), 240).Picture;
    for (const char* name : { "PHOTO.JPG", reinterpret_cast<const char*>(u8"写真.Jpg") }) {
        const std::filesystem::path path
            = dir.Path() / std::filesystem::path(reinterpret_cast<const char8_t*>(name));
        if (!std::ofstream(path, std::ios::binary).is_open()) {
            // Wine maps names through the Unix locale's character set: under a locale
            // that is not installed it cannot create this name at all.
            GTEST_SKIP() << "this file system cannot hold the name " << name;
        }
        WriteBytes(path, jpeg);
        EXPECT_TRUE(SameImage(LoadZoomedToSquare(path, 240).Picture.View(), expected.View()))
            << name;
    }
}

TEST(LoadZoomedToSquare, FailuresCarryTheMessagesUsersSee)
{
    EXPECT_EQ(LoadError([] { LoadZoomedToSquare(DataPath("text.jpg"), 240); }), "JPEG エラー #52");
    EXPECT_EQ(LoadError([] { LoadZoomedToSquare(DataPath("empty.jpg"), 240); }), "JPEG エラー #41");
    // An empty bitmap loads as 0 x 0; fitting it divides by zero.
    EXPECT_THROW(LoadZoomedToSquare(DataPath("empty.bmp"), 240), EZeroDivide);
    EXPECT_THROW(LoadZoomedToSquare(DataPath("baseline.jpg"), 0), EZeroDivide);
}

// The size is asked for as soon as the picture has loaded, so a caller knows
// the size of a picture that then fails at the draw; a file refused while
// loading asks for nothing. With one decoder and with bands, one after the
// other in one caller, which a decoder's error must leave as it was.
TEST(LoadZoomedPicture, AsksForTheSizeOnceThePictureHasLoaded)
{
    TTempDir dir;
    // The scan names Huffman tables that no DHT defines: refused at the draw.
    std::vector<std::uint8_t> broken = ReadBytes(DataPath("baseline.jpg"));
    for (std::size_t at = 2; at + 6 < broken.size(); ++at)
        if (broken[at] == 0xFF && broken[at + 1] == 0xDA) {
            broken[at + 6] = 0x33;
            break;
        }
    WriteBytes(dir / "broken.jpg", broken);
    const TBitmap24 baseline = LoadFullPicture(DataPath("baseline.jpg"));
    const TBitmap24 turned = LoadFullPicture(DataPath("exif-turned-6.jpg"));
    const TSize baselineSize { baseline.Width(), baseline.Height() };

    const struct {
        std::filesystem::path Path;
        std::optional<TSize> Asked;
        bool Fails;
    } cases[] = {
        { DataPath("baseline.jpg"), baselineSize, false },
        { DataPath("exif-turned-6.jpg"), TSize { turned.Width(), turned.Height() }, false },
        { dir / "broken.jpg", baselineSize, true },
        { DataPath("empty.bmp"), TSize { 0, 0 }, true }, // the fit divides by zero
        { DataPath("text.jpg"), std::nullopt, true },
    };
    for (const auto& c : cases)
        for (const int threads : { 1, 4 }) {
            std::optional<TSize> asked;
            TBitmap24 output;
            bool failed = false;
            try {
                LoadZoomedPicture(
                    c.Path,
                    [&](int width, int height) {
                        EXPECT_FALSE(asked.has_value()) << "asked twice";
                        asked = TSize { width, height };
                        return FitToSquare(60, width, height);
                    },
                    [&](TSize size) {
                        output = TBitmap24(size.Width, size.Height);
                        return output.Span();
                    },
                    threads);
            } catch (const EError&) {
                failed = true;
            }
            EXPECT_EQ(failed, c.Fails) << c.Path << " on " << threads;
            EXPECT_EQ(asked.has_value(), c.Asked.has_value()) << c.Path << " on " << threads;
            if (asked && c.Asked) {
                EXPECT_EQ(std::make_pair(asked->Width, asked->Height),
                    std::make_pair(c.Asked->Width, c.Asked->Height))
                    << c.Path << " on " << threads;
            }
        }
}

} // namespace
} // namespace lumivane
