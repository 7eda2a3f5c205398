#pragma once

#include <windows.h>

#include <utility>

namespace lumivane::win32 {

// A move-only owner of one Win32 handle, in the spirit of wil's unique_any:
// TTraits says which value is invalid and how the handle is closed. Copying
// an owner does not compile, so every handle has exactly one owner.
template <typename TTraits> class TUniqueHandle {
public:
    using THandle = typename TTraits::THandle;

    TUniqueHandle() = default;
    explicit TUniqueHandle(THandle handle)
        : FHandle(handle)
    {
    }
    ~TUniqueHandle() { reset(); }

    TUniqueHandle(const TUniqueHandle&) = delete;
    TUniqueHandle& operator=(const TUniqueHandle&) = delete;
    TUniqueHandle(TUniqueHandle&& other) noexcept
        : FHandle(other.release())
    {
    }
    TUniqueHandle& operator=(TUniqueHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    THandle get() const { return FHandle; }
    explicit operator bool() const { return FHandle != TTraits::Invalid(); }

    THandle release() { return std::exchange(FHandle, TTraits::Invalid()); }

    void reset(THandle handle = TTraits::Invalid())
    {
        THandle old = std::exchange(FHandle, handle);
        if (old != TTraits::Invalid())
            TTraits::Close(old);
    }

    // For out-parameters: closes what is held and hands out the slot.
    THandle* put()
    {
        reset();
        return &FHandle;
    }

private:
    THandle FHandle = TTraits::Invalid();
};

template <typename T, auto CloseFunction> struct TNullInvalidTraits {
    using THandle = T;
    static constexpr T Invalid() { return nullptr; }
    static void Close(T handle) { CloseFunction(handle); }
};

struct TKernelHandleTraits {
    using THandle = HANDLE;
    static THandle Invalid() { return nullptr; }
    static void Close(HANDLE handle) { ::CloseHandle(handle); }
};

struct TFindHandleTraits {
    using THandle = HANDLE;
    static THandle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { ::FindClose(handle); }
};

using TUniqueKernelHandle = TUniqueHandle<TKernelHandleTraits>; // null when invalid
using TUniqueFindHandle = TUniqueHandle<TFindHandleTraits>; // INVALID_HANDLE_VALUE when invalid
using TUniqueHkey = TUniqueHandle<TNullInvalidTraits<HKEY, ::RegCloseKey>>;
using TUniqueHmenu = TUniqueHandle<TNullInvalidTraits<HMENU, ::DestroyMenu>>;
using TUniqueHbitmap = TUniqueHandle<TNullInvalidTraits<HBITMAP, ::DeleteObject>>;
using TUniqueHfont = TUniqueHandle<TNullInvalidTraits<HFONT, ::DeleteObject>>;
using TUniqueHbrush = TUniqueHandle<TNullInvalidTraits<HBRUSH, ::DeleteObject>>;
using TUniqueMemoryDc = TUniqueHandle<TNullInvalidTraits<HDC, ::DeleteDC>>;
using TUniqueHaccel = TUniqueHandle<TNullInvalidTraits<HACCEL, ::DestroyAcceleratorTable>>;
using TUniqueHicon = TUniqueHandle<TNullInvalidTraits<HICON, ::DestroyIcon>>;
using TUniqueHwnd = TUniqueHandle<TNullInvalidTraits<HWND, ::DestroyWindow>>;

// GetDC/ReleaseDC: the DC belongs to its window, so the guard remembers both.
class TWindowDc {
public:
    explicit TWindowDc(HWND window)
        : FWindow(window)
        , FDc(::GetDC(window))
    {
    }
    ~TWindowDc()
    {
        if (FDc)
            ::ReleaseDC(FWindow, FDc);
    }
    TWindowDc(const TWindowDc&) = delete;
    TWindowDc& operator=(const TWindowDc&) = delete;
    HDC get() const { return FDc; }

private:
    HWND FWindow;
    HDC FDc;
};

// BeginPaint/EndPaint: EndPaint must run on every path, or the window is
// painted again and again.
class TPaintGuard {
public:
    explicit TPaintGuard(HWND window)
        : FWindow(window)
    {
        ::BeginPaint(window, &FPaint);
    }
    ~TPaintGuard() { ::EndPaint(FWindow, &FPaint); }
    TPaintGuard(const TPaintGuard&) = delete;
    TPaintGuard& operator=(const TPaintGuard&) = delete;
    HDC get() const { return FPaint.hdc; }
    const RECT& Area() const { return FPaint.rcPaint; }

private:
    HWND FWindow;
    PAINTSTRUCT FPaint {};
};

// SelectObject puts the previous object back when the scope ends, so a DC is
// never deleted while it still holds one of our bitmaps or brushes.
class TSelectGuard {
public:
    TSelectGuard(HDC dc, HGDIOBJ object)
        : FDc(dc)
        , FPrevious(::SelectObject(dc, object))
    {
    }
    ~TSelectGuard()
    {
        if (FPrevious && FPrevious != HGDI_ERROR)
            ::SelectObject(FDc, FPrevious);
    }
    TSelectGuard(const TSelectGuard&) = delete;
    TSelectGuard& operator=(const TSelectGuard&) = delete;

private:
    HDC FDc;
    HGDIOBJ FPrevious;
};

} // namespace lumivane::win32
