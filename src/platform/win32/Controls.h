#pragma once

#include "Bitmap.h"
#include "Component.h"

#include <windows.h>

namespace lumivane::win32 {

class TForm;

// A control without a window of its own, painted by its form in creation
// order (bottom to top) into the form's off-screen buffer.
class TGraphicControl : public TComponent {
public:
    TGraphicControl(TForm& parent, std::wstring name);
    ~TGraphicControl() override;

    int Left() const { return FBounds.left; }
    int Top() const { return FBounds.top; }
    int Width() const { return FBounds.right - FBounds.left; }
    int Height() const { return FBounds.bottom - FBounds.top; }
    RECT BoundsRect() const { return FBounds; }
    bool Visible() const { return FVisible; }

    void SetBounds(int left, int top, int width, int height);
    void SetPosition(int left, int top) { SetBounds(left, top, Width(), Height()); }
    void SetSize(int width, int height) { SetBounds(Left(), Top(), width, height); }
    void SetVisible(bool visible);

    // Aligned to the client area, the control covers it and follows its size.
    bool AlignClient() const { return FAlignClient; }
    void SetAlignClient(bool alignClient);

    virtual void Paint(HDC dc) const = 0;

protected:
    TForm& Parent() const { return FParent; }
    void Invalidate() const;

private:
    TForm& FParent;
    RECT FBounds {};
    bool FVisible = true;
    bool FAlignClient = false;
};

// A picture view: draws its bitmap at its top-left corner at the bitmap's own
// size, clipped to its bounds. AutoSize makes the bounds follow the bitmap;
// Transparent leaves out every pixel of the bitmap's bottom-left colour.
class TImage final : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;

    const TDibBitmap& Picture() const { return FPicture; }
    void SetPicture(TDibBitmap picture);

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool autoSize);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool transparent);

    void Paint(HDC dc) const override;

private:
    TDibBitmap FPicture;
    bool FAutoSize = false;
    bool FTransparent = false;
};

// A raised frame along the edges of the whole client area: two one-pixel
// rectangles, offset by one pixel, in the highlight and shadow colours.
class TBevel final : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    void Paint(HDC dc) const override;
};

} // namespace lumivane::win32
