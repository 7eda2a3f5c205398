#pragma once

// Helpers shared by the core's tests: the fixture folder, a PNM reader for the
// expected pixels, image comparison, a small BMP writer for generated variants,
// and a temporary folder.

#include "Image.h"
#include "ImageCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace lumivane::test {

inline std::filesystem::path DataPath(const std::string& name)
{
    return std::filesystem::path(LUMIVANE_TEST_DATA) / name;
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.is_open()) << path;
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline void WriteBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(
        reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// A binary PPM (P6) or PGM (P5) with maxval 255, as BGR rows.
inline TBitmap24 ReadPnm(const std::filesystem::path& path)
{
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    std::size_t at = 0;
    const auto field = [&]() {
        std::string text;
        for (;;) {
            while (at < bytes.size() && std::isspace(bytes[at]))
                ++at;
            if (at < bytes.size() && bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n')
                    ++at;
                continue;
            }
            break;
        }
        while (at < bytes.size() && !std::isspace(bytes[at]))
            text += static_cast<char>(bytes[at++]);
        return text;
    };
    const std::string magic = field();
    const int width = std::stoi(field());
    const int height = std::stoi(field());
    const int maxval = std::stoi(field());
    ++at; // the one whitespace byte before the samples
    const int channels = magic == "P6" ? 3 : 1;
    EXPECT_TRUE((magic == "P6" || magic == "P5") && maxval == 255) << path;
    EXPECT_EQ(bytes.size() - at, std::size_t(width) * height * channels) << path;
    TBitmap24 bitmap(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* in = bytes.data() + at + (std::size_t(y) * width + x) * channels;
            std::uint8_t* out = bitmap.Row(y) + 3 * x;
            out[0] = in[channels == 3 ? 2 : 0];
            out[1] = in[channels == 3 ? 1 : 0];
            out[2] = in[0];
        }
    }
    return bitmap;
}

// Equal sizes and bytes within tolerance; names the first pixel that differs.
inline ::testing::AssertionResult SameImage(
    const TImageView& actual, const TImageView& expected, int tolerance = 0)
{
    if (const std::optional<std::string> difference = FirstDifference(actual, expected, tolerance))
        return ::testing::AssertionFailure() << *difference;
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult SameImage(
    const TBitmap24& actual, const TBitmap24& expected, int tolerance = 0)
{
    return SameImage(actual.View(), expected.View(), tolerance);
}

// A picture given as rows of 0xRRGGBB, top row first.
using TRgbRows = std::vector<std::vector<std::uint32_t>>;

inline TBitmap24 BitmapOf(const TRgbRows& rows)
{
    TBitmap24 bitmap(
        rows.empty() ? 0 : static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint32_t rgb = rows[y][x];
            std::uint8_t* out = bitmap.Row(y) + 3 * x;
            out[0] = rgb & 0xFF;
            out[1] = (rgb >> 8) & 0xFF;
            out[2] = (rgb >> 16) & 0xFF;
        }
    return bitmap;
}

inline TBitmap24 RandomBitmap(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    TBitmap24 bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            bitmap.Row(y)[x] = static_cast<std::uint8_t>(random());
    return bitmap;
}

// The fields of a BMP file as written, so a test can state exactly the variant it
// needs. Header sizes: 12 (core), 16 and 64 (OS/2 2.x), 40, 52, 56, 108, 124.
struct TBmpSpec {
    std::uint32_t HeaderSize = 40;
    std::int32_t Width = 0;
    std::int32_t Height = 0; // negative: top-down
    std::uint16_t Planes = 1;
    std::uint16_t BitCount = 24;
    std::uint32_t Compression = 0;
    std::uint32_t ColoursUsed = 0;
    std::vector<std::uint32_t> Palette; // 0xRRGGBB; 3-byte entries in a core file
    std::vector<std::uint32_t> Masks; // after a 40-byte header, inside a larger one
    std::vector<std::uint8_t> Pixels; // as stored
    std::optional<std::uint32_t> OffBits; // default: right after the palette
};

inline void PutLe(std::vector<std::uint8_t>& out, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline std::vector<std::uint8_t> BuildBmp(const TBmpSpec& spec)
{
    std::vector<std::uint8_t> header;
    const bool core = spec.HeaderSize == 12;
    PutLe(header, spec.HeaderSize, 4);
    if (core) {
        PutLe(header, static_cast<std::uint16_t>(spec.Width), 2);
        PutLe(header, static_cast<std::uint16_t>(spec.Height), 2);
        PutLe(header, spec.Planes, 2);
        PutLe(header, spec.BitCount, 2);
    } else {
        PutLe(header, static_cast<std::uint32_t>(spec.Width), 4);
        PutLe(header, static_cast<std::uint32_t>(spec.Height), 4);
        PutLe(header, spec.Planes, 2);
        PutLe(header, spec.BitCount, 2);
        PutLe(header, spec.Compression, 4);
        PutLe(header, spec.Pixels.size(), 4);
        PutLe(header, 2835, 4);
        PutLe(header, 2835, 4);
        PutLe(header, spec.ColoursUsed, 4);
        PutLe(header, 0, 4);
        // A plain info header is followed by its masks; the later ones hold them at 40.
        const bool os2 = spec.HeaderSize == 16 || spec.HeaderSize == 64;
        if (!os2)
            for (std::uint32_t mask : spec.Masks)
                PutLe(header, mask, 4);
        if (spec.HeaderSize != 40)
            header.resize(spec.HeaderSize, 0);
    }
    for (std::uint32_t rgb : spec.Palette) {
        header.push_back(rgb & 0xFF);
        header.push_back((rgb >> 8) & 0xFF);
        header.push_back((rgb >> 16) & 0xFF);
        if (!core)
            header.push_back(0);
    }
    const std::uint32_t offBits
        = spec.OffBits.value_or(static_cast<std::uint32_t>(14 + header.size()));
    std::vector<std::uint8_t> file = { 'B', 'M' };
    PutLe(file, 14 + header.size() + spec.Pixels.size(), 4);
    PutLe(file, 0, 4);
    PutLe(file, offBits, 4);
    file.insert(file.end(), header.begin(), header.end());
    file.resize(std::max<std::size_t>(file.size(), offBits), 0);
    file.insert(file.end(), spec.Pixels.begin(), spec.Pixels.end());
    return file;
}

// Stored pixel rows, each padded to four bytes, from values given top row first:
// palette indices for 1, 4 and 8 bits, the raw little-endian pixel for 16 and 32,
// 0xRRGGBB for 24. Bottom-up unless topDown.
inline std::vector<std::uint8_t> PackRows(
    int bitCount, const std::vector<std::vector<std::uint32_t>>& rows, bool topDown = false)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[topDown ? i : rows.size() - 1 - i];
        std::vector<std::uint8_t> bytes;
        if (bitCount <= 8) {
            bytes.assign((row.size() * bitCount + 7) / 8, 0);
            for (std::size_t x = 0; x < row.size(); ++x) {
                const std::size_t bit = x * bitCount;
                bytes[bit / 8] |= static_cast<std::uint8_t>(row[x] << (8 - bitCount - bit % 8));
            }
        } else {
            for (std::uint32_t value : row)
                PutLe(bytes, value, bitCount / 8);
        }
        bytes.resize((bytes.size() + 3) / 4 * 4, 0);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// A folder of its own under the system's temporary folder, removed with its contents.
class TTempDir {
public:
    TTempDir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("lumivane-") + info->test_suite_name() + "-" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '-';
        // A folder of this run's own: the same test may run at the same time
        // in another tree or another checkout on this machine, and a shared
        // folder would let the two read each other's files.
        std::random_device random;
        do
            FPath = std::filesystem::temp_directory_path()
                / (name + "-" + std::to_string(random()) + std::to_string(random()));
        while (!std::filesystem::create_directory(FPath));
    }
    ~TTempDir()
    {
        std::error_code error;
        std::filesystem::remove_all(FPath, error);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return FPath / name; }
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

} // namespace lumivane::test
