#include "BmpWriter.h"

#include "Error.h"

#include <cstring>
#include <fstream>

namespace lumivane {

namespace {

void PutLe(std::uint8_t* at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

std::vector<std::uint8_t> EncodeBmp24(const TImageView& picture)
{
    constexpr std::size_t HeadersSize = 14 + 40;
    const int width = picture.Empty() ? 0 : picture.Width;
    const int height = picture.Empty() ? 0 : picture.Height;
    const auto stride = static_cast<std::size_t>(TBitmap24::StrideFor(width));
    const std::size_t pixels = stride * std::size_t(height);
    std::vector<std::uint8_t> file(HeadersSize + pixels, 0);
    std::uint8_t* at = file.data();
    at[0] = 'B';
    at[1] = 'M';
    PutLe(at + 2, static_cast<std::uint32_t>(file.size()), 4);
    PutLe(at + 10, HeadersSize, 4);
    PutLe(at + 14, 40, 4);
    PutLe(at + 18, static_cast<std::uint32_t>(width), 4);
    PutLe(at + 22, static_cast<std::uint32_t>(height), 4);
    PutLe(at + 26, 1, 2); // planes
    PutLe(at + 28, 24, 2);
    PutLe(at + 34, static_cast<std::uint32_t>(pixels), 4);
    PutLe(at + 38, 2835, 4); // 72 dots per inch
    PutLe(at + 42, 2835, 4);
    for (int y = 0; y < height; ++y)
        std::memcpy(at + HeadersSize + std::size_t(height - 1 - y) * stride, picture.Row(y),
            std::size_t(width) * 3);
    return file;
}

void WriteBmp24(const std::filesystem::path& path, const TImageView& picture)
{
    const std::vector<std::uint8_t> file = EncodeBmp24(picture);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out.is_open())
        out.write(
            reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out.is_open() || !out.flush()) {
        const auto text = path.u8string();
        throw EError(
            FormatText("ファイル %s を作成できません", std::string(text.begin(), text.end())));
    }
}

} // namespace lumivane
