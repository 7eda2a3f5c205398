#pragma once

#include <windows.h>

#include <utility>

namespace lumivane::win32 {

// A move-only owner of one Win32 handle, in the spirit of wil's unique_any:
// TTraits says which value is invalid and how the handle is closed. Copying
// an owner does not compile, so every handle has exactly one owner.
template <typename TTraits>
class TUniqueHandle {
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

template <typename T, auto CloseFunction>
struct TNullInvalidTraits {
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

} // namespace lumivane::win32
