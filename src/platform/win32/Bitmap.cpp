/*
 * Creates 24-bit top-down DIB sections, black at a given size or filled from a bitmap resource,
 * and reads single pixels back. Loading goes through the sizing constructor, and both steps
 * describe the pixels with the same header, so GetDIBits writes its rows in the layout the section
 * was created with.
 */
#include "Bitmap.h"

#include "SystemError.h"

#include <cstring>

namespace lumivane::win32 {

namespace {
BITMAPINFO TopDown24(int width, int height)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // negative: row 0 is the top row
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}
} // namespace

TDibBitmap::TDibBitmap(int width, int height)
{
    // A size without pixels leaves the object empty: null handle, null bits, zero width and
    // height.
    if (width <= 0 || height <= 0)
        return;
    BITMAPINFO info = TopDown24(width, height);
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        ThrowLastError("CreateDIBSection");
    FHandle.reset(bitmap);
    FWidth = width;
    FHeight = height;
    FBits = static_cast<std::uint8_t*>(bits);
    std::memset(FBits, 0, static_cast<std::size_t>(Stride()) * static_cast<std::size_t>(height));
}

TDibBitmap TDibBitmap::FromResource(const wchar_t* name)
{
    TUniqueHbitmap loaded(static_cast<HBITMAP>(
        ::LoadImageW(::GetModuleHandleW(nullptr), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (!loaded)
        ThrowLastError("LoadImageW");
    BITMAP header {};
    if (::GetObjectW(loaded.get(), sizeof header, &header) == 0)
        ThrowLastError("GetObjectW");
    TDibBitmap bitmap(header.bmWidth, header.bmHeight);
    BITMAPINFO info = TopDown24(bitmap.FWidth, bitmap.FHeight);
    // GetDIBits converts from the resource's own depth to the 24 bits that info asks for.
    TWindowDc screen(nullptr);
    if (::GetDIBits(screen.get(), loaded.get(), 0, static_cast<UINT>(bitmap.FHeight), bitmap.FBits,
            &info, DIB_RGB_COLORS)
        == 0)
        ThrowLastError("GetDIBits");
    return bitmap;
}

COLORREF TDibBitmap::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return CLR_INVALID;
    // Three bytes a pixel, blue first: x = 2 starts at byte 6, and RGB takes bytes 8, 7 and 6.
    const std::uint8_t* pixel = Row(y) + 3 * static_cast<std::ptrdiff_t>(x);
    return RGB(pixel[2], pixel[1], pixel[0]);
}

} // namespace lumivane::win32
