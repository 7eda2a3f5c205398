#include "ByteReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace lumivane {

std::string PathText(const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

namespace {

std::string CannotOpenMessage(const std::filesystem::path& path)
{
    return FormatText("ファイル %s は開けません", PathText(path));
}

char16_t Upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool SameLetters(std::u16string_view name, std::u16string_view device)
{
    return name.size() == device.size()
        && std::equal(name.begin(), name.end(), device.begin(),
            [](char16_t left, char16_t right) { return Upper(left) == right; });
}

} // namespace

std::uint64_t TByteReader::SkipBytes(std::uint64_t size)
{
    std::uint8_t chunk[64 * 1024];
    std::uint64_t skipped = 0;
    while (skipped < size) {
        const std::size_t got = Read(
            chunk, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, size - skipped)));
        if (got == 0)
            break;
        skipped += got;
    }
    return skipped;
}

std::size_t TSpanReader::Read(std::uint8_t* buffer, std::size_t size)
{
    const std::size_t count = std::min(size, FBytes.size());
    if (count > 0)
        std::memcpy(buffer, FBytes.data(), count);
    FBytes = FBytes.subspan(count);
    return count;
}

std::uint64_t TSpanReader::SkipBytes(std::uint64_t size)
{
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, FBytes.size()));
    FBytes = FBytes.subspan(count);
    return count;
}

bool IsDeviceName(const std::filesystem::path& path)
{
    // The last name of the path, whichever separator it was written with (a
    // drive-relative C:com1 included): Windows takes a device name for the
    // device in every folder.
    // A colon before the extension belongs to the name (NUL:.txt is NUL).
    const std::u16string text = path.u16string();
    std::u16string_view name(text);
    while (!name.empty() && name.back() == u':')
        name.remove_suffix(1);
    for (std::size_t at = name.size(); at-- > 0;) {
        const char16_t c = name[at];
        if (c == u'\\' || c == u'/'
            || (c == u':' && (at + 1 == name.size() || name[at + 1] != u'.'))) {
            name.remove_prefix(at + 1);
            break;
        }
    }
    // Everything from the first dot on is an extension, and spaces (or a
    // colon) before it do not count: "com1 .tar.jpg" is COM1 too.
    name = name.substr(0, name.find(u'.'));
    while (!name.empty() && (name.back() == u' ' || name.back() == u':'))
        name.remove_suffix(1);
    static constexpr std::array<std::u16string_view, 6> Plain
        = { u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$" };
    for (const std::u16string_view device : Plain)
        if (SameLetters(name, device))
            return true;
    if (name.size() != 4
        || !(SameLetters(name.substr(0, 3), u"COM") || SameLetters(name.substr(0, 3), u"LPT")))
        return false;
    const char16_t digit = name[3];
    return (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2'
        || digit == u'\u00B3';
}

ENoDiskFile::ENoDiskFile(const std::filesystem::path& path)
    : EError(CannotOpenMessage(path))
{
}

void ThrowCannotOpen(const std::filesystem::path& path)
{
    throw EError(CannotOpenMessage(path));
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path)
{
    TFileReader reader(path);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(reader.Size()));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const std::size_t got = reader.Read(bytes.data() + filled, bytes.size() - filled);
        if (got == 0)
            break;
        filled += got;
    }
    bytes.resize(filled);
    // The size is only a hint (the file may have grown since): read to the end.
    std::uint8_t chunk[64 * 1024];
    while (const std::size_t got = reader.Read(chunk, sizeof chunk))
        bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

} // namespace lumivane
