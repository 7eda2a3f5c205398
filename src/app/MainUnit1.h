#pragma once

#include "Application.h"
#include "Controls.h"
#include "FileListBox.h"
#include "Form.h"
#include "Menu.h"
#include "OpenDialog.h"
#include "Timer.h"

#include "Monitors.h"

#include "FrameSettings.h"
#include "JpegBands.h"
#include "MouseWheel.h"
#include "Placement.h"
#include "SettingsSlots.h"
#include "Stepping.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// windows.h defines LoadImage as LoadImageW, which would silently rename the
// working picture's member below to LoadImageW in every file that includes
// both. Nothing here calls the system's LoadImage by that name (the W
// functions are called by their own), so the macro goes.
#undef LoadImage

namespace lumivane {

// The frame window: one borderless square that shows one picture inside a
// raised bevel, walks the picture's folder, and carries every command in its
// context menu. All behaviour lives here as handlers of its components.
class TMainForm final : public win32::TForm {
public:
    // Creates the window, hidden, at the window system's default position
    // (the top-left corner for a pop-up) and runs FormCreate. The frame keeps
    // its slots in settings, starts further frames through launcher, shows
    // its failures in errors and places itself on the monitors' work areas;
    // all four outlive it. Nothing is read, written or started before StartUp.
    TMainForm(TSettingsStore& settings, TFrameLauncher& launcher, win32::TErrorDisplay& errors,
        const TWorkAreaSource& monitors = win32::SystemWorkAreas());
    ~TMainForm() override;

    // The frame's state; other handlers and the session code read and set it.
    int FBase = 0; // the frame side; the window is FBase x FBase
    std::wstring FPicture; // full path of the current picture, may name no picture
    // How ShowPicture decodes: Thrifty only during a slideshow tick.
    TDecodeMode FDecodeMode = TDecodeMode::Fastest;
    bool FSessionEnding = false; // true only while the session-end query is answered
    bool FRestored = false; // started by a restore: shown without taking the activation

    // Components in painting order, bottom to top, then the ones not painted.
    win32::TImage Image1; // the placeholder
    win32::TImage MainImage; // the fitted picture
    win32::TImage LoadImage; // never shown: the size of the picture last loaded
    win32::TBevel Bevel1;
    win32::TFileListBox FileListBox1;
    win32::TTimer Timer1;
    win32::TOpenDialog OpenDialog1;
    win32::TPopupMenu PopupMenu1;
    // The switches other code reads; the size and interval families are found
    // by composing their names (see MenuItem).
    win32::TMenuItem* pmRandom = nullptr;
    win32::TMenuItem* pmLock = nullptr;
    win32::TMenuItem* pmFrame = nullptr;

    win32::TMenuItem& MenuItem(std::wstring_view name) const;

    void FormCreate();
    void FormCloseQuery(bool& canClose);

    // The session (MainUnit1Session.cpp). StartUp, given the arguments after
    // the program path, decides how this process starts (plain, restoring the
    // saved frames, with settings handed on, or with one picture) and then
    // shows the window. A failure is shown and ends the rest of it; the frame
    // appears all the same, in the state reached.
    void StartUp(std::span<const std::string> arguments);
    void ApplyFrameSettings(const TFrameSettings& settings);
    TFrameSettings CaptureFrameSettings() const;
    void RestoreSlots();
    void SaveFrameSettings();
    void pmDebugClick(win32::TMenuItem& sender);
    // The slot this frame saved into earlier in this run: a second session
    // end (after one that another program cancelled) rewrites it.
    std::optional<int> FSavedSlot;

    // Where the frame lives while monitors come and go
    // (MainUnit1Placement.cpp). Its home is what the session saves.
    TFramePlacement FPlacement;
    // Started or restored with this home: the frame is shown there, or at
    // the nearest place that can be reached while home cannot.
    void StartAtHome(const TRect& home);
    // The user put the frame here (a drag, a size change): its new home.
    void PutAt(const TRect& place);
    // Shows the frame where its home allows on the monitors there are now.
    void KeepOnScreen();

    void ShowPicture();
    // What Open does with the chosen file: it becomes the current picture,
    // its folder the folder list's, and it is shown.
    void OpenPicture(const std::wstring& path);
    // A file dropped onto the frame is opened; a folder opens its first
    // picture in the folder list's order, and one without any changes nothing.
    void OpenDropped(const std::wstring& path);
    void StepPicture(int delta);
    void Timer1Timer();

    void pmOpenClick(win32::TMenuItem& sender);
    void pmSizeClick(win32::TMenuItem& sender);
    void pmTimerClick(win32::TMenuItem& sender);
    void pmFrameClick(win32::TMenuItem& sender);
    void pmLockClick(win32::TMenuItem& sender);
    void pmBeforeClick(win32::TMenuItem& sender);
    void pmNextClick(win32::TMenuItem& sender);
    void pmShowClick(win32::TMenuItem& sender);
    void pmAboutClick(win32::TMenuItem& sender);
    void pmExitClick(win32::TMenuItem& sender);

    void SelectSizeItem(int value);
    void SelectIntervalItem(int value);

    // See-through background on exactly while the frame is hidden and locked.
    void UpdateSeeThrough();

    static const wchar_t* const AboutText;

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    LRESULT WMNCHitTest();
    LRESULT WMQueryEndSession();
    LRESULT WMEndSession(WPARAM wParam);
    LRESULT WMMouseWheel(WPARAM wParam);
    LRESULT WMDropFiles(WPARAM wParam);
    LRESULT WMExitSizeMove();
    LRESULT WMDisplayChange();
    LRESULT WMSettingChange(WPARAM wParam, LPARAM lParam);
    LRESULT WMDpiChanged();
    TRect Bounds() const;
    void MoveTo(const TRect& place);
    void CentrePlaceholder();
    win32::TMenuItem::TClick Handler(std::wstring_view name);
    // The items of a family of the menu (pmSize0 ...), in order.
    std::vector<win32::TMenuItem*> Family(std::wstring_view prefix) const;
    // Checks the family's item whose tag is value and clears the others.
    void CheckItemForValue(std::wstring_view prefix, long long value);

    void StartUpSteps(std::span<const std::string> arguments);

    TSettingsStore& FSettingsStore;
    TFrameLauncher& FFrameLauncher;
    const TWorkAreaSource& FWorkAreas;
    TSeededRandom FRandom;
    TWheelAccumulator FWheel;
};

} // namespace lumivane
