#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace lumivane {

struct TSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const TSize&) const = default;
};

// A read-only 24-bit picture: bytes blue, green, red per pixel, row 0 at the
// top. Stride may be negative (a bottom-up BMP seen in place) and need not be
// Width * 3 (DIB rows are padded to four bytes).
struct TImageView {
    const std::uint8_t* Top = nullptr; // first byte of row 0
    std::ptrdiff_t Stride = 0;
    int Width = 0;
    int Height = 0;

    const std::uint8_t* Row(int y) const { return Top + y * Stride; }
    bool Empty() const { return Width <= 0 || Height <= 0; }
};

// The writable counterpart of TImageView: a 24-bit picture owned by the
// caller (a TBitmap24, the bits of the DIB section a frame shows), so the
// resampler writes its result where it will be used. Only Width * 3 bytes of
// each row are written; the bytes between rows are left as they are.
struct TImageSpan {
    std::uint8_t* Top = nullptr; // first byte of row 0
    std::ptrdiff_t Stride = 0;
    int Width = 0;
    int Height = 0;

    std::uint8_t* Row(int y) const { return Top + y * Stride; }
    TImageView View() const { return { Top, Stride, Width, Height }; }
};

// Storage that starts as zero bytes from calloc, and elements made without a
// value keep them: a large block comes as fresh pages of the system's,
// unwritten, so its page faults fall to whoever first writes each part (the
// band decoders, each on its own core) instead of to the thread that made it.
template <class T> struct TZeroedAllocator {
    using value_type = T;
    TZeroedAllocator() = default;
    template <class U> TZeroedAllocator(const TZeroedAllocator<U>&) noexcept { }
    T* allocate(std::size_t n)
    {
        void* p = std::calloc(n, sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template <class U> void construct(U*) noexcept { }
    template <class U, class... A> void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    template <class U> bool operator==(const TZeroedAllocator<U>&) const noexcept { return true; }
};

// An owned 24-bit BGR picture with rows padded to four bytes, so a Windows
// DIB section can take its rows as they are. It starts black, padding zero.
class TBitmap24 {
public:
    TBitmap24() = default;
    TBitmap24(int width, int height);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    std::ptrdiff_t Stride() const { return FStride; }
    std::uint8_t* Row(int y) { return FPixels.data() + y * FStride; }
    const std::uint8_t* Row(int y) const { return FPixels.data() + y * FStride; }
    TImageView View() const { return { FPixels.data(), FStride, FWidth, FHeight }; }
    TImageSpan Span() { return { FPixels.data(), FStride, FWidth, FHeight }; }

    static std::ptrdiff_t StrideFor(int width)
    {
        return (static_cast<std::ptrdiff_t>(width) * 3 + 3) & ~std::ptrdiff_t(3);
    }

private:
    int FWidth = 0;
    int FHeight = 0;
    std::ptrdiff_t FStride = 0;
    std::vector<std::uint8_t, TZeroedAllocator<std::uint8_t>> FPixels;
};

// The largest picture Lumivane decodes or produces. Its full-size 24-bit form
// is 1.2 GB; anything declaring more is refused before any large allocation.
inline constexpr long long MaxPicturePixels = 400'000'000;

// The refusal of a picture too large to decode or produce: "画像が大きすぎます: W × H".
std::string PictureTooLargeText(long long width, long long height);

// Throws EError(PictureTooLargeText(width, height)) when width × height exceeds
// MaxPicturePixels.
void CheckPictureSize(long long width, long long height);

} // namespace lumivane
