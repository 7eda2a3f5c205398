// Where the frame lives while monitors come and go. The frame has a home:
// where the user put it, or where it was started or restored. It is shown
// there while at least a corner a person can grab lies on some monitor, and
// otherwise at the nearest place that can be reached, until its monitor is
// back; the session saves the home. The rule is the core's (Placement.h);
// this is where the window system's news reaches it. Nothing polls: the
// system says when monitors or work areas change.
#include "MainUnit1.h"

namespace lumivane {

TRect TMainForm::Bounds() const
{
    return TRect { Left(), Top(), Left() + Width(), Top() + Height() };
}

void TMainForm::MoveTo(const TRect& place)
{
    if (place != Bounds())
        SetBounds(place.Left, place.Top, place.Width(), place.Height());
}

void TMainForm::StartAtHome(const TRect& home)
{
    MoveTo(FPlacement.StartAt(home, FWorkAreas.WorkAreas()));
}

void TMainForm::PutAt(const TRect& place)
{
    MoveTo(FPlacement.PutAt(place, FWorkAreas.WorkAreas()));
}

void TMainForm::KeepOnScreen()
{
    MoveTo(FPlacement.Update(FWorkAreas.WorkAreas()));
}

LRESULT TMainForm::WMExitSizeMove()
{
    // The end of a drag (the window system's move loop, which a press that
    // hit testing turned into one on a caption starts): the frame is where
    // the user let go of it. A click that did not move it leaves the home
    // alone, also while the frame is away from it.
    if (Bounds() != FPlacement.Shown())
        PutAt(Bounds());
    return 0;
}

LRESULT TMainForm::WMDisplayChange()
{
    // A monitor came or went, or changed its mode or place: away from a
    // home that cannot be reached any more, back to one that can again.
    // Moves the system itself made meanwhile (it gathers windows from a
    // monitor that has gone) are not the user's and change no home.
    KeepOnScreen();
    return 0;
}

LRESULT TMainForm::WMSettingChange(WPARAM wParam, LPARAM lParam)
{
    // A task bar that grew or moved changes the work areas.
    if (wParam == SPI_SETWORKAREA)
        KeepOnScreen();
    return TForm::WndProc(WM_SETTINGCHANGE, wParam, lParam);
}

LRESULT TMainForm::WMDpiChanged()
{
    // Dragged onto a monitor of another scale: the side stays in device
    // pixels, so the picture stays resampled pixel for pixel. The size the
    // system suggests (the side scaled) is not taken, nor its place, which
    // belongs to that size; the drag goes on from where the frame is.
    return 0;
}

} // namespace lumivane
