/*
 * Implements controls without a window: each registers with its parent form, keeps its bounds in
 * the form's client coordinates and draws into the device context given to Paint. Setters draw
 * nothing themselves; they invalidate the control's rectangle on the form. An image that sizes
 * itself goes through SetBounds like any other change of bounds.
 */
#include "Controls.h"

#include "Form.h"
#include "SystemError.h"

#include <algorithm>

namespace lumivane::win32 {

TGraphicControl::TGraphicControl(TForm& parent, std::wstring name)
    : TComponent(&parent, std::move(name))
    , FParent(parent)
{
    FParent.InsertControl(*this);
}

TGraphicControl::~TGraphicControl()
{
    FParent.RemoveControl(*this);
}

void TGraphicControl::SetBounds(int left, int top, int width, int height)
{
    RECT bounds { left, top, left + width, top + height };
    if (EqualRect(&bounds, &FBounds))
        return;
    // Invalidated before and after the change, so that both the area the control leaves and the
    // one it now covers are repainted.
    Invalidate();
    FBounds = bounds;
    Invalidate();
}

void TGraphicControl::SetVisible(bool visible)
{
    if (visible == FVisible)
        return;
    FVisible = visible;
    Invalidate();
}

void TGraphicControl::SetAlignClient(bool alignClient)
{
    FAlignClient = alignClient;
    if (FAlignClient)
        SetBounds(0, 0, FParent.ClientWidth(), FParent.ClientHeight());
}

void TGraphicControl::Invalidate() const
{
    FParent.InvalidateRect(FBounds);
}

void TImage::SetPicture(TDibBitmap picture)
{
    FPicture = std::move(picture);
    if (FAutoSize)
        SetSize(FPicture.Width(), FPicture.Height());
    // SetSize does nothing when the new picture has the old one's size, so the repaint is asked
    // for here as well.
    Invalidate();
}

void TImage::SetAutoSize(bool autoSize)
{
    FAutoSize = autoSize;
    if (FAutoSize)
        SetSize(FPicture.Width(), FPicture.Height());
}

void TImage::SetTransparent(bool transparent)
{
    FTransparent = transparent;
    Invalidate();
}

void TImage::Paint(HDC dc) const
{
    if (FPicture.Empty())
        return;
    int width = std::min(Width(), FPicture.Width());
    int height = std::min(Height(), FPicture.Height());
    if (width <= 0 || height <= 0)
        return;
    TUniqueMemoryDc source(::CreateCompatibleDC(dc));
    if (!source)
        ThrowLastError("CreateCompatibleDC");
    TSelectGuard select(source.get(), FPicture.Handle());
    if (FTransparent) {
        // Rows run from the top, so the last one is the bottom row.
        COLORREF key = FPicture.Pixel(0, FPicture.Height() - 1);
        ::GdiTransparentBlt(
            dc, Left(), Top(), width, height, source.get(), 0, 0, width, height, key);
    } else {
        ::BitBlt(dc, Left(), Top(), width, height, source.get(), 0, 0, SRCCOPY);
    }
}

void TBevel::Paint(HDC dc) const
{
    // Highlight outside on the top and left edges and inside on the bottom and
    // right ones, shadow the other way round: a ridge that stands out.
    RECT shadow { Left() + 1, Top() + 1, Left() + Width(), Top() + Height() };
    // FrameRect leaves out the right and bottom coordinates: with Left 0 and Width 10 the
    // highlight's sides fall on columns 0 and 8, the shadow's on 1 and 9.
    RECT highlight { Left(), Top(), Left() + Width() - 1, Top() + Height() - 1 };
    ::FrameRect(dc, &shadow, ::GetSysColorBrush(COLOR_BTNSHADOW));
    ::FrameRect(dc, &highlight, ::GetSysColorBrush(COLOR_BTNHIGHLIGHT));
}

} // namespace lumivane::win32
