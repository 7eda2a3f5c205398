#include "Window.h"

#include "Application.h"
#include "SystemError.h"

#include <exception>

namespace lumivane::win32 {

void TWindow::CreateHandle(const wchar_t* className, DWORD exStyle, DWORD style,
    const wchar_t* title, int x, int y, int width, int height, HWND parent)
{
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW existing {};
    existing.cbSize = sizeof existing;
    if (!::GetClassInfoExW(instance, className, &existing)) {
        WNDCLASSEXW windowClass {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = StaticWndProc;
        windowClass.hInstance = instance;
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hIcon = ::LoadIconW(instance, L"MAINICON");
        // No background brush: the frame paints every pixel itself, double-buffered.
        windowClass.lpszClassName = className;
        if (!::RegisterClassExW(&windowClass))
            ThrowLastError("RegisterClassExW");
    }
    HWND window = ::CreateWindowExW(
        exStyle, className, title, style, x, y, width, height, parent, nullptr, instance, this);
    if (!window)
        ThrowLastError("CreateWindowExW");
}

LRESULT TWindow::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefaultHandler(message, wParam, lParam);
}

TErrorDisplay& TWindow::ErrorDisplay() const
{
    return Application();
}

LRESULT TWindow::DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcW(Handle(), message, wParam, lParam);
}

LRESULT CALLBACK TWindow::StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TWindow* self;
    if (message == WM_NCCREATE) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_NCCREATE passes its CREATESTRUCT so.
        self = static_cast<TWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->FHandle.reset(window);
    } else {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the object was stored there as an integer.
        self = reinterpret_cast<TWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    if (!self)
        return ::DefWindowProcW(window, message, wParam, lParam);

    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // The window is going away by itself (DestroyWindow from inside, or its
        // owner's destruction): the owner object must not destroy it again.
        self->FHandle.release();
        try {
            self->HandleDestroyed();
        } catch (const std::exception& error) {
            Application().HandleException(error, false, self->ErrorDisplay());
        } catch (...) {
            Application().HandleException(std::exception(), false, self->ErrorDisplay());
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }

    try {
        return self->WndProc(message, wParam, lParam);
    } catch (const std::exception& error) {
        // Raised while painting, a message box would paint the window again
        // from inside its own modal loop; it is shown once the paint is over.
        Application().HandleException(error, message == WM_PAINT, self->ErrorDisplay());
    } catch (...) {
        // Not even a std::exception: shown as the unexpected failure it is.
        Application().HandleException(std::exception(), message == WM_PAINT, self->ErrorDisplay());
    }
    return 0;
}

} // namespace lumivane::win32
