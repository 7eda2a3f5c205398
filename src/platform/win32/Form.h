#pragma once

#include "Component.h"
#include "Window.h"

#include <functional>
#include <vector>
#include <windows.h>

namespace lumivane::win32 {

class TGraphicControl;
class TPopupMenu;

// A top-level window with components: graphic controls painted bottom to top
// into one off-screen buffer, a context menu whose commands and shortcut keys
// it dispatches, a background colour that may double as a colour key, and a
// close query.
class TForm : public TWindow, public TComponentOwner {
public:
    ~TForm() override;

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    int ClientWidth() const;
    int ClientHeight() const;
    void SetBounds(int left, int top, int width, int height);
    void SetPosition(int left, int top) { SetBounds(left, top, Width(), Height()); }
    void SetSize(int width, int height) { SetBounds(Left(), Top(), width, height); }
    // Shows the window; without activate it appears without taking the
    // activation (and the keyboard) from the window that has it.
    void Show(bool activate = true);

    COLORREF Color() const { return FColor; }
    void SetColor(COLORREF color);

    // Colour-key transparency: while on, every pixel of TransparentColorValue
    // is not drawn and lets clicks through. Setting the state it already has
    // does nothing; switching it off redraws the whole window.
    bool TransparentColor() const { return FTransparentColor; }
    void SetTransparentColor(bool on);
    COLORREF TransparentColorValue() const { return FTransparentColorValue; }
    void SetTransparentColorValue(COLORREF color);

    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* menu) { FPopupMenu = menu; }

    // Runs the close query; the window is destroyed if it allows the close.
    void Close();
    bool CloseQuery();
    std::function<void(bool& canClose)> OnCloseQuery;

    // Where the failures of the form's handlers and its components' are shown.
    TErrorDisplay& ErrorDisplay() const override { return FErrorDisplay; }

    // The message loop asks the main form first whether a key is a shortcut.
    bool IsShortCut(MSG& message) const;

    // Paints the whole client area, background and controls, into a DC.
    void PaintTo(HDC dc) const;
    void InvalidateRect(const RECT& area) const;
    void Invalidate() const;

    void InsertControl(TGraphicControl& control);
    void RemoveControl(TGraphicControl& control);

protected:
    // The form's failures are shown by errors, which outlives it.
    explicit TForm(TErrorDisplay& errors)
        : FErrorDisplay(errors)
    {
    }
    // Creates the window (hidden) with the given size; the creation handler
    // then gives it the look it runs with.
    void CreateForm(const wchar_t* className, const wchar_t* caption, DWORD style, int left,
        int top, int width, int height, HWND owner);

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void HandleDestroyed() override;

private:
    void ApplyTransparentColor(bool redraw);
    void AlignControls();

    TErrorDisplay& FErrorDisplay;
    std::vector<TGraphicControl*> FControls;
    TPopupMenu* FPopupMenu = nullptr;
    COLORREF FColor = ::GetSysColor(COLOR_BTNFACE);
    bool FTransparentColor = false;
    COLORREF FTransparentColorValue = 0;
};

} // namespace lumivane::win32
