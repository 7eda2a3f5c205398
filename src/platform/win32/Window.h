#pragma once

#include "ErrorDisplay.h"
#include "Handle.h"

#include <windows.h>

namespace lumivane::win32 {

// The base of every window of the program: one static window procedure finds
// its object on WM_NCCREATE and hands each message to the virtual WndProc.
// An exception a handler throws never crosses back into user32: the thunk
// catches it after the handler has unwound and passes it to the window's
// error display.
class TWindow {
public:
    TWindow() = default;
    virtual ~TWindow() = default;
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    HWND Handle() const { return FHandle.get(); }
    bool HandleAllocated() const { return static_cast<bool>(FHandle); }

protected:
    // Registers the class (once per name) and creates the window; `this`
    // travels through lpCreateParams to the thunk.
    void CreateHandle(const wchar_t* className, DWORD exStyle, DWORD style, const wchar_t* title,
        int x, int y, int width, int height, HWND parent);
    void DestroyHandle() { FHandle.reset(); }

    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam);

    // Called on WM_NCDESTROY, after which the handle is gone.
    virtual void HandleDestroyed() { }

    // Where the failures of this window's handlers are shown: the
    // application's display, unless the window was given one of its own.
    virtual TErrorDisplay& ErrorDisplay() const;

private:
    static LRESULT CALLBACK StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    TUniqueHwnd FHandle;
};

} // namespace lumivane::win32
