#pragma once

// The one comparison of two pictures for every test, fuzz target and
// benchmark. It needs no test framework, so the fuzz targets and the
// benchmark use it as the tests do (TestData.h wraps it for GoogleTest).

#include "Image.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace lumivane::test {

// Where `actual` is not `expected`: a different size, or the first channel in
// row order that differs by more than `tolerance`, in words; nothing when
// they are the same picture.
inline std::optional<std::string> FirstDifference(
    const TImageView& actual, const TImageView& expected, int tolerance = 0)
{
    if (actual.Width != expected.Width || actual.Height != expected.Height)
        return "size " + std::to_string(actual.Width) + " x " + std::to_string(actual.Height)
            + ", expected " + std::to_string(expected.Width) + " x "
            + std::to_string(expected.Height);
    for (int y = 0; y < actual.Height; ++y)
        for (int x = 0; x < actual.Width * 3; ++x) {
            const int a = actual.Row(y)[x], e = expected.Row(y)[x];
            if (std::abs(a - e) > tolerance)
                return "pixel (" + std::to_string(x / 3) + ", " + std::to_string(y) + ") channel "
                    + "BGR"[x % 3] + ": " + std::to_string(a) + ", expected " + std::to_string(e);
        }
    return std::nullopt;
}

inline std::optional<std::string> FirstDifference(
    const TBitmap24& actual, const TBitmap24& expected, int tolerance = 0)
{
    return FirstDifference(actual.View(), expected.View(), tolerance);
}

} // namespace lumivane::test
