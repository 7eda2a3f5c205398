#pragma once

#include "Handle.h"

#include "Image.h"

#include <cstdint>
#include <utility>
#include <windows.h>

namespace lumivane::win32 {

// A 24-bit top-down DIB section: the same row layout as TBitmap24 (blue,
// green, red, rows padded to four bytes), so the core's resampler writes a
// picture straight into its bits (Span) and GDI draws them as they are.
class TDibBitmap {
public:
    TDibBitmap() = default;
    TDibBitmap(int width, int height); // black
    TDibBitmap(TDibBitmap&& other) noexcept { *this = std::move(other); }
    TDibBitmap& operator=(TDibBitmap&& other) noexcept
    {
        if (this != &other) {
            FHandle = std::move(other.FHandle);
            FWidth = std::exchange(other.FWidth, 0);
            FHeight = std::exchange(other.FHeight, 0);
            FBits = std::exchange(other.FBits, nullptr);
        }
        return *this;
    }

    // A bitmap resource of the running module, in whatever format it is stored.
    static TDibBitmap FromResource(const wchar_t* name);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return !FHandle; }
    HBITMAP Handle() const { return FHandle.get(); }
    std::ptrdiff_t Stride() const { return TBitmap24::StrideFor(FWidth); }
    std::uint8_t* Row(int y) { return FBits + y * Stride(); }
    const std::uint8_t* Row(int y) const { return FBits + y * Stride(); }
    TImageSpan Span() { return { FBits, Stride(), FWidth, FHeight }; }

    COLORREF Pixel(int x, int y) const;

private:
    int FWidth = 0;
    int FHeight = 0;
    std::uint8_t* FBits = nullptr; // owned by the DIB section
    TUniqueHbitmap FHandle;
};

} // namespace lumivane::win32
