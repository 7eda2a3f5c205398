#pragma once

// Pictures for the entropy scan's tests, beside the wavy one the tests'
// encoder draws: smooth areas where most blocks are a DC and an end of block,
// and light from top to bottom with nothing else (tiny DC differences, which
// optimised tables code with few DC codes).

#include "JpegEncoder.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace lumivane::test {

enum class TScanPicture { Wavy, Flat, Gradient };

inline std::vector<std::uint8_t> EncodeForScan(const TJpegEncoding& encoding, TScanPicture picture)
{
    if (picture == TScanPicture::Wavy)
        return EncodeJpeg(encoding);
    const int components = InputComponents(encoding.Space);
    std::vector<std::uint8_t> samples(
        static_cast<std::size_t>(encoding.Width) * encoding.Height * components);
    std::size_t at = 0;
    for (int y = 0; y < encoding.Height; ++y)
        for (int x = 0; x < encoding.Width; ++x)
            for (int c = 0; c < components; ++c) {
                int value = 170 + 30 * y / encoding.Height + 20 * c;
                if (picture == TScanPicture::Flat) {
                    const double wave = 27 * std::sin(x * (0.05 + 0.03 * c) + y * 0.02)
                        * std::cos(y * (0.09 - 0.02 * c) - x * 0.01);
                    value = 128 + static_cast<int>(wave) + ((x / 37 + y / 41) % 7 == 0 ? 60 : 0);
                }
                samples[at++] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
            }
    return EncodeJpeg(encoding, samples, components);
}

// The first byte after the first SOS segment.
inline std::size_t ScanDataStart(const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t at = 2; at + 3 < bytes.size(); ++at)
        if (bytes[at] == 0xFF && bytes[at + 1] == 0xDA)
            return at + 2 + (static_cast<std::size_t>(bytes[at + 2]) << 8 | bytes[at + 3]);
    return 0;
}

} // namespace lumivane::test
