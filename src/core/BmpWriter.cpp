#include "BmpWriter.h"

#include "ByteReader.h"
#include "Error.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

namespace lumivane {

namespace {

void PutLe(std::uint8_t* at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr std::size_t HeadersSize = 14 + 40;

// The file and info headers of a bottom-up 24-bit BMP of the picture's size.
std::array<std::uint8_t, HeadersSize> Headers(int width, int height, std::size_t pixels)
{
    std::array<std::uint8_t, HeadersSize> headers {};
    std::uint8_t* at = headers.data();
    at[0] = 'B';
    at[1] = 'M';
    PutLe(at + 2, static_cast<std::uint32_t>(HeadersSize + pixels), 4);
    PutLe(at + 10, HeadersSize, 4);
    PutLe(at + 14, 40, 4);
    PutLe(at + 18, static_cast<std::uint32_t>(width), 4);
    PutLe(at + 22, static_cast<std::uint32_t>(height), 4);
    PutLe(at + 26, 1, 2); // planes
    PutLe(at + 28, 24, 2);
    PutLe(at + 34, static_cast<std::uint32_t>(pixels), 4);
    PutLe(at + 38, 2835, 4); // 72 dots per inch
    PutLe(at + 42, 2835, 4);
    return headers;
}

// Hands write the file in pieces: the headers, then the rows bottom-up,
// each padded with zeros to its stride, about pieceBytes at a time (at least
// a row), so the file is never held whole.
template <class TWrite>
void PutBmp24(const TImageView& picture, std::size_t pieceBytes, const TWrite& write)
{
    const int width = picture.Empty() ? 0 : picture.Width;
    const int height = picture.Empty() ? 0 : picture.Height;
    const auto stride = static_cast<std::size_t>(TBitmap24::StrideFor(width));
    const auto headers = Headers(width, height, stride * std::size_t(height));
    write(headers.data(), headers.size());
    const std::size_t rows
        = std::max<std::size_t>(pieceBytes / std::max<std::size_t>(stride, 1), 1);
    std::vector<std::uint8_t> piece(rows * stride, 0);
    for (int y = height - 1; y >= 0;) {
        std::size_t size = 0;
        for (; y >= 0 && size < piece.size(); --y, size += stride)
            std::memcpy(piece.data() + size, picture.Row(y), std::size_t(width) * 3);
        write(piece.data(), size);
    }
}

constexpr std::size_t PieceBytes = std::size_t(64) * 1024;

} // namespace

std::vector<std::uint8_t> EncodeBmp24(const TImageView& picture)
{
    std::vector<std::uint8_t> file;
    PutBmp24(picture, PieceBytes, [&file](const std::uint8_t* bytes, std::size_t size) {
        file.insert(file.end(), bytes, bytes + size);
    });
    return file;
}

void WriteBmp24(const std::filesystem::path& path, const TImageView& picture)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out.is_open())
        PutBmp24(picture, PieceBytes, [&out](const std::uint8_t* bytes, std::size_t size) {
            out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        });
    if (!out.is_open() || !out.flush()) {
        throw EError(FormatText("ファイル %s を作成できません", PathText(path)));
    }
}

} // namespace lumivane
