#include "Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace lumivane {
namespace {

// A new bitmap is black with zero padding, even where it reuses the memory
// of one just freed that was not: small blocks come back from the heap
// written, large ones as fresh pages.
TEST(TBitmap24, StartsZeroEvenInMemoryJustFreed)
{
    const struct {
        int Width;
        int Height;
    } sizes[] = { { 37, 21 }, { 1001, 700 } };
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.Width) + "x" + std::to_string(size.Height));
        for (int round = 0; round < 2; ++round) {
            std::optional<TBitmap24> bitmap(std::in_place, size.Width, size.Height);
            for (int y = 0; y < size.Height; ++y) {
                const std::uint8_t* row = bitmap->Row(y);
                ASSERT_TRUE(std::all_of(row, row + bitmap->Stride(), [](auto b) { return b == 0; }))
                    << "row " << y << " in round " << round;
            }
            for (int y = 0; y < size.Height; ++y)
                std::memset(bitmap->Row(y), 0xFF, static_cast<std::size_t>(bitmap->Stride()));
            bitmap.reset();
        }
    }
}

} // namespace
} // namespace lumivane
