#pragma once

// What a picture file's header declares, read without decoding, so a fuzz target
// can pass over inputs whose few bytes declare a picture that decodes correctly
// but takes seconds to fill: they would only slow the search down.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

namespace lumivane::fuzz {

namespace detail {

inline long long BmpU16(std::span<const std::uint8_t> data, std::size_t at)
{
    return static_cast<long long>(data[at] | data[at + 1] << 8);
}

inline long long BmpI32(std::span<const std::uint8_t> data, std::size_t at)
{
    return static_cast<long long>(
        static_cast<std::int32_t>(std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8
            | std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 3]) << 24));
}

} // namespace detail

// Width x height from the core (12-byte) or the longer info headers.
inline long long BmpDeclaredPixels(std::span<const std::uint8_t> data)
{
    if (data.size() < 26)
        return 0;
    if (detail::BmpI32(data, 14) == 12)
        return detail::BmpU16(data, 18) * detail::BmpU16(data, 20);
    return std::llabs(detail::BmpI32(data, 18)) * std::llabs(detail::BmpI32(data, 22));
}

// RLE8 or RLE4: the only pixels whose few bytes can declare a picture that then
// decodes; stored rows have to be in the input, so their size is bounded by it.
inline bool BmpRunLengthEncoded(std::span<const std::uint8_t> data)
{
    if (data.size() < 34)
        return false;
    const long long header = detail::BmpI32(data, 14);
    if (header == 12 || header < 20)
        return false;
    const long long compression = detail::BmpI32(data, 30);
    return compression == 1 || compression == 2;
}

// Width x height of the first frame header, walking the markers as libjpeg
// does (stray bytes and fill bytes before a marker are passed over); nothing
// when there is no frame header before the scan or the end.
inline std::optional<long long> JpegDeclaredPixels(std::span<const std::uint8_t> data)
{
    if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return std::nullopt;
    std::size_t at = 2;
    for (;;) {
        while (at < data.size() && data[at] != 0xFF)
            ++at;
        while (at < data.size() && data[at] == 0xFF)
            ++at;
        if (at >= data.size())
            return std::nullopt;
        const std::uint8_t marker = data[at++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
            return std::nullopt;
        if (at + 2 > data.size())
            return std::nullopt;
        const std::size_t length = std::size_t(data[at]) << 8 | data[at + 1];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
            && marker != 0xCC;
        if (frame) {
            if (at + 7 > data.size())
                return std::nullopt;
            const long long height = data[at + 3] << 8 | data[at + 4];
            const long long width = data[at + 5] << 8 | data[at + 6];
            return width * height;
        }
        if (length < 2)
            return std::nullopt;
        at += length;
    }
}

} // namespace lumivane::fuzz
