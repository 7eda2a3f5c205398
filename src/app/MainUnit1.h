#pragma once

#include "Application.h"
#include "Controls.h"
#include "FileListBox.h"
#include "Form.h"
#include "Menu.h"
#include "OpenDialog.h"
#include "RegistryStore.h"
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
    // Creates the window at the window system's default position (the
    // top-left corner for a pop-up), runs FormCreate and shows the window.
    TMainForm();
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
    void FormCloseQuery(bool& CanClose);

    // The session (MainUnit1Session.cpp). StartUp with the arguments after
    // the program path is the start-up dispatch that FormCreate runs on this
    // process's own command line.
    void StartUp(std::span<const std::string> Arguments);
    void ApplyFrameSettings(const TFrameSettings& Settings);
    TFrameSettings CaptureFrameSettings() const;
    void RestoreSlots();
    void SaveFrameSettings();
    void pmDebugClick(win32::TMenuItem& Sender);
    // The slot this frame saved into earlier in this run: a second session
    // end (after one that another program cancelled) rewrites it.
    std::optional<int> FSavedSlot;
    // Where the session keeps the frames and how it starts further ones: the
    // per-user registry and the shell, unless a test puts in its own.
    TSettingsStore* FSettingsStore = &FRegistry;
    TFrameLauncher* FFrameLauncher = &FShellLauncher;

    // Where the frame lives while monitors come and go
    // (MainUnit1Placement.cpp). Its home is what the session saves.
    TFramePlacement FPlacement;
    // The monitors' work areas: the window system's, unless a test puts in
    // its own.
    const TWorkAreaSource* FWorkAreas = &FSystemWorkAreas;
    // Started or restored with this home: the frame is shown there, or at
    // the nearest place that can be reached while home cannot.
    void StartAtHome(const TRect& Home);
    // The user put the frame here (a drag, a size change): its new home.
    void PutAt(const TRect& Place);
    // Shows the frame where its home allows on the monitors there are now.
    void KeepOnScreen();

    void ShowPicture();
    // What Open does with the chosen file: it becomes the current picture,
    // its folder the folder list's, and it is shown.
    void OpenPicture(const std::wstring& Path);
    // A file dropped onto the frame is opened; a folder opens its first
    // picture in the folder list's order, and one without any changes nothing.
    void OpenDropped(const std::wstring& Path);
    void StepPicture(int Delta);
    void Timer1Timer();

    void pmOpenClick(win32::TMenuItem& Sender);
    void pmSizeClick(win32::TMenuItem& Sender);
    void pmTimerClick(win32::TMenuItem& Sender);
    void pmFrameClick(win32::TMenuItem& Sender);
    void pmLockClick(win32::TMenuItem& Sender);
    void pmBeforeClick(win32::TMenuItem& Sender);
    void pmNextClick(win32::TMenuItem& Sender);
    void pmShowClick(win32::TMenuItem& Sender);
    void pmAboutClick(win32::TMenuItem& Sender);
    void pmExitClick(win32::TMenuItem& Sender);

    void SelectSizeItem(int Value);
    void SelectIntervalItem(int Value);

    // See-through background on exactly while the frame is hidden and locked.
    void UpdateSeeThrough();

    static constexpr int SizeItemCount = 12;
    static constexpr int IntervalItemCount = 14;
    static const wchar_t* const AboutText;

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The second half of FormCreate: how this process starts, decided from
    // its command line.
    void StartUp();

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
    void MoveTo(const TRect& Place);
    void CentrePlaceholder();
    win32::TMenuItem::TClick Handler(std::wstring_view name);

    // Starts a further frame as a process of the running executable.
    class TShellLauncher final : public TFrameLauncher {
    public:
        explicit TShellLauncher(const TMainForm& form)
            : FForm(form)
        {
        }
        void LaunchFrame(const TFrameSettings& Settings) override;

    private:
        const TMainForm& FForm;
    };

    win32::TSystemWorkAreas FSystemWorkAreas;
    win32::TRegistryStore FRegistry;
    TShellLauncher FShellLauncher { *this };
    TSeededRandom FRandom;
    TWheelAccumulator FWheel;
};

} // namespace lumivane
