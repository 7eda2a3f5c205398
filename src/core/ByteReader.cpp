#include "ByteReader.h"

#include "Error.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace lumivane {

namespace {

std::string PathText(const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

[[noreturn]] void ThrowCannotOpen(const std::filesystem::path& path)
{
    throw EError(FormatText("ファイル %s は開けません", PathText(path)));
}

} // namespace

std::size_t TSpanReader::Read(std::uint8_t* buffer, std::size_t size)
{
    const std::size_t count = std::min(size, FBytes.size());
    if (count > 0)
        std::memcpy(buffer, FBytes.data(), count);
    FBytes = FBytes.subspan(count);
    return count;
}

TFileReader::TFileReader(const std::filesystem::path& path)
{
    // An ifstream opens a directory on Linux and fails only at the first read, so a
    // directory is refused here, as Windows refuses to open one.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        ThrowCannotOpen(path);
    FStream.open(path, std::ios::binary);
    if (!FStream.is_open())
        ThrowCannotOpen(path);
}

std::size_t TFileReader::Read(std::uint8_t* buffer, std::size_t size)
{
    FStream.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
    if (FStream.bad())
        throw EError("ストリームからの読み込みエラー");
    return static_cast<std::size_t>(FStream.gcount());
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path)
{
    TFileReader reader(path);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::vector<std::uint8_t> bytes(error ? 0 : static_cast<std::size_t>(size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const std::size_t got = reader.Read(bytes.data() + filled, bytes.size() - filled);
        if (got == 0)
            break;
        filled += got;
    }
    bytes.resize(filled);
    // The size is only a hint (the file may have grown, or be a device): read to the end.
    std::uint8_t chunk[64 * 1024];
    while (const std::size_t got = reader.Read(chunk, sizeof chunk))
        bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

} // namespace lumivane
