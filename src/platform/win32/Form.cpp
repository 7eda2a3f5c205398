/*
 * Carries a top-level window from creation through painting to its close. Colour and transparency
 * settings are stored in the object and pushed to the window only if it exists, so they may be set
 * earlier; CreateForm applies them afterwards. Position and size are not cached but asked of the
 * system at each call. WndProc turns messages into calls: a resize realigns the controls and
 * invalidates the window, a paint request runs PaintTo on a memory bitmap, and menu choices and
 * shortcut keys come back as WM_COMMAND for the popup menu.
 */
#include "Form.h"

#include "Application.h"
#include "Controls.h"
#include "Menu.h"
#include "SystemError.h"

#include <algorithm>
#include <windowsx.h>

namespace lumivane::win32 {

TForm::~TForm()
{
    // Destroyed here and not left to the base class: once this destructor has finished, virtual
    // calls no longer reach TForm's WndProc and HandleDestroyed.
    DestroyHandle();
    Application().ForgetDeferredErrors(FErrorDisplay);
}

void TForm::CreateForm(const wchar_t* className, const wchar_t* caption, DWORD style, int left,
    int top, int width, int height, HWND owner)
{
    CreateHandle(className, 0, style, caption, left, top, width, height, owner);
    // Catches up on a colour key set before there was a window. AlignControls likewise does
    // nothing without one, so both must follow CreateHandle.
    ApplyTransparentColor(false);
    AlignControls();
}

namespace {
RECT WindowRect(HWND window)
{
    RECT rect {};
    ::GetWindowRect(window, &rect);
    return rect;
}
// A client rectangle starts at 0,0, so its right and bottom are the width and height.
RECT ClientRect(HWND window)
{
    RECT rect {};
    ::GetClientRect(window, &rect);
    return rect;
}
} // namespace

int TForm::Left() const
{
    return WindowRect(Handle()).left;
}
int TForm::Top() const
{
    return WindowRect(Handle()).top;
}
int TForm::Width() const
{
    RECT rect = WindowRect(Handle());
    return rect.right - rect.left;
}
int TForm::Height() const
{
    RECT rect = WindowRect(Handle());
    return rect.bottom - rect.top;
}
int TForm::ClientWidth() const
{
    return ClientRect(Handle()).right;
}
int TForm::ClientHeight() const
{
    return ClientRect(Handle()).bottom;
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    ::SetWindowPos(Handle(), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::Show(bool activate)
{
    ::ShowWindow(Handle(), activate ? SW_SHOW : SW_SHOWNOACTIVATE);
    ::UpdateWindow(Handle());
}

void TForm::SetColor(COLORREF color)
{
    FColor = color;
    Invalidate();
}

void TForm::SetTransparentColor(bool on)
{
    if (on == FTransparentColor)
        return;
    FTransparentColor = on;
    ApplyTransparentColor(true);
}

void TForm::SetTransparentColorValue(COLORREF color)
{
    if (color == FTransparentColorValue)
        return;
    FTransparentColorValue = color;
    // While transparency is off the colour is only stored; SetTransparentColor(true) applies it
    // later.
    if (FTransparentColor)
        ApplyTransparentColor(true);
}

void TForm::ApplyTransparentColor(bool redraw)
{
    if (!HandleAllocated())
        return; // applied when the window is created
    HWND window = Handle();
    LONG exStyle = ::GetWindowLongW(window, GWL_EXSTYLE);
    if (FTransparentColor) {
        // The layered style has to be set before the colour key, which the system refuses for a
        // window that is not layered. If the style is already there, only the key is replaced.
        if (!(exStyle & WS_EX_LAYERED))
            ::SetWindowLongW(window, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
        ::SetLayeredWindowAttributes(window, FTransparentColorValue, 0, LWA_COLORKEY);
    } else if (exStyle & WS_EX_LAYERED) {
        ::SetWindowLongW(window, GWL_EXSTYLE, exStyle & ~WS_EX_LAYERED);
        // A window that stops being layered keeps nothing of its last picture.
        if (redraw)
            ::RedrawWindow(
                window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
    }
}

void TForm::Close()
{
    if (CloseQuery())
        DestroyHandle();
}

bool TForm::CloseQuery()
{
    // Without a handler the close is allowed; a handler refuses it by setting the flag to false.
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(canClose);
    return canClose;
}

bool TForm::IsShortCut(MSG& message) const
{
    if (!FPopupMenu || !FPopupMenu->Accelerators() || !HandleAllocated())
        return false;
    // A matching key is sent to WndProc as WM_COMMAND before this call returns. True therefore
    // means the message is used up and must not be dispatched again.
    return ::TranslateAcceleratorW(Handle(), FPopupMenu->Accelerators(), &message) != 0;
}

void TForm::PaintTo(HDC dc) const
{
    RECT client = ClientRect(Handle());
    TUniqueHbrush background(::CreateSolidBrush(FColor));
    if (!background)
        ThrowLastError("CreateSolidBrush");
    ::FillRect(dc, &client, background.get());
    // Insertion order is painting order, so a control inserted later covers the earlier ones.
    for (const TGraphicControl* control : FControls)
        if (control->Visible())
            control->Paint(dc);
}

void TForm::InvalidateRect(const RECT& area) const
{
    if (HandleAllocated())
        ::InvalidateRect(Handle(), &area, FALSE);
}

void TForm::Invalidate() const
{
    // InvalidateRect given a null window would invalidate every window on the screen.
    if (HandleAllocated())
        ::InvalidateRect(Handle(), nullptr, FALSE);
}

void TForm::InsertControl(TGraphicControl& control)
{
    // Only the pointer is kept, so a control must be removed before it is destroyed.
    FControls.push_back(&control);
}

void TForm::RemoveControl(TGraphicControl& control)
{
    std::erase(FControls, &control);
}

void TForm::AlignControls()
{
    if (!HandleAllocated())
        return;
    for (TGraphicControl* control : FControls)
        if (control->AlignClient())
            control->SetBounds(0, 0, ClientWidth(), ClientHeight());
}

LRESULT TForm::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        return 1; // WM_PAINT covers every pixel; erasing first would flicker
    case WM_PAINT: {
        // The whole client area goes to an off-screen bitmap first and then to
        // the screen in one copy, so a timer step never shows a half-drawn frame.
        TPaintGuard paint(Handle());
        RECT client = ClientRect(Handle());
        TUniqueMemoryDc buffer(::CreateCompatibleDC(paint.get()));
        if (!buffer)
            ThrowLastError("CreateCompatibleDC");
        // Made to match the window's DC: a new memory DC holds a monochrome bitmap, and one
        // compatible with it would lose the colours.
        TUniqueHbitmap bitmap(::CreateCompatibleBitmap(paint.get(), client.right, client.bottom));
        if (!bitmap)
            ThrowLastError("CreateCompatibleBitmap");
        // Declared last and so destroyed first: the bitmap is deselected before it and its DC are
        // deleted.
        TSelectGuard select(buffer.get(), bitmap.get());
        PaintTo(buffer.get());
        ::BitBlt(paint.get(), 0, 0, client.right, client.bottom, buffer.get(), 0, 0, SRCCOPY);
        return 0;
    }
    case WM_PRINTCLIENT:
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the message carries the DC in wParam.
        PaintTo(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_SIZE:
        AlignControls();
        Invalidate();
        return 0;
    case WM_CONTEXTMENU:
        // A box of the application is open: the frame is not disabled under
        // it (the box belongs to the hidden owner), but no menu opens over it,
        // so no command reaches the frame before the box is answered.
        if (FPopupMenu && Application().ModalLevel() > 0)
            return 0;
        if (FPopupMenu) {
            // The coordinates are signed, since a monitor left of the primary one has negative x:
            // a low word of 0xFFF6 is -10, not 65526.
            POINT at { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
            if (at.x == -1 && at.y == -1) { // from the keyboard: open it in the middle
                // A 400 by 300 client area gives 200,150, which must become screen coordinates for
                // Popup.
                at = { ClientWidth() / 2, ClientHeight() / 2 };
                ::ClientToScreen(Handle(), &at);
            }
            FPopupMenu->Popup(Handle(), at.x, at.y);
            return 0;
        }
        break;
    case WM_COMMAND:
        // lParam is 0 for menus and accelerators; a child control would put its window handle
        // there. The command is in the low word, as the high word tells an accelerator (1) from a
        // menu (0).
        if (lParam == 0 && FPopupMenu && FPopupMenu->DispatchCommand(LOWORD(wParam)))
            return 0;
        break;
    case WM_CLOSE:
        // The default handling of WM_CLOSE destroys the window, which would override a refused
        // close query, so the message ends here.
        Close();
        return 0;
    }
    return DefaultHandler(message, wParam, lParam);
}

void TForm::HandleDestroyed()
{
    Application().FormDestroyed(this);
}

} // namespace lumivane::win32
