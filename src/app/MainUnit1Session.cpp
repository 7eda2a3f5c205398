// The frame's part in the session: how a process starts (plain, restoring
// the saved frames, or with settings handed on by another frame), and how it
// saves itself when the session ends.
#include "MainUnit1.h"

#include "Module.h"
#include "Path.h"
#include "Unicode.h"

#include "ByteReader.h"
#include "CommandLine.h"
#include "Error.h"
#include "SettingsSlots.h"

#include <exception>

namespace lumivane {

using namespace win32;

void TMainForm::StartUp(std::span<const std::string> arguments)
{
    // A failure ends the rest of the start-up; the frame still appears and
    // runs in the state reached so far. It appears before the box, so the box
    // is not on a screen without its frame until answered.
    try {
        StartUpSteps(arguments);
    } catch (const std::exception& error) {
        Show(!FRestored);
        Application().HandleException(error, false, ErrorDisplay());
    } catch (...) {
        Show(!FRestored);
        Application().HandleException(std::exception(), false, ErrorDisplay());
    }
    Show(!FRestored);
}

void TMainForm::StartUpSteps(std::span<const std::string> arguments)
{
    // Every start disarms the entry: a frame that is running is not restored
    // at the next logon unless it saves itself again.
    DisarmAutoStart(FSettingsStore);
    // A plain start stays where the frame was created, on the monitors
    // there are.
    StartAtHome(Bounds());
    TStartupPlan plan
        = PlanStartup(arguments, [](const std::string& path) { return IsDiskFile(Widen(path)); });
    // The frames of a restore appear one after another, each in a process of
    // its own, while other frames may already show a box of theirs: a frame
    // that took the activation as it appeared would take it from that box
    // (its caption grey, and Return no longer answering it). So they appear
    // without it; the user's own starts take it as before.
    FRestored = plan.Kind == TStartupKind::Restore || plan.Kind == TStartupKind::Positional;
    switch (plan.Kind) {
    case TStartupKind::Plain:
        return;
    case TStartupKind::Restore:
        RestoreSlots();
        break;
    case TStartupKind::OpenPicture:
        // A picture dropped onto the executable: a plain frame that shows it,
        // as if it had been chosen with Open. A picture named on a typed
        // command line may be relative, and the folder list needs the folder
        // it lies in.
        FPicture = ExpandFileName(Widen(plan.Settings.Picture));
        FileListBox1.SetDirectory(ExtractFileDir(FPicture));
        ShowPicture();
        break;
    case TStartupKind::Positional:
        try {
            ApplyFrameSettings(plan.Settings);
        } catch (...) {
            // The box reports the picture that cannot be shown; the frame
            // behind it is otherwise as it was saved, see-through included.
            UpdateSeeThrough();
            throw;
        }
        break;
    }
    UpdateSeeThrough();
}

void TMainForm::ApplyFrameSettings(const TFrameSettings& settings)
{
    // A side far outside the menu's would make a window nobody can find or
    // one that hides everything else; such a side can only come from a
    // hand-edited registry or a hand-written command line.
    FBase = ClampBase(settings.Base);
    // Its saved place stays its home even on a monitor that is gone now.
    StartAtHome(SquareAt(settings.Left, settings.Top, FBase));
    FPicture = Widen(settings.Picture);
    SelectSizeItem(FBase);
    SelectIntervalItem(settings.Times);
    pmRandom->SetChecked(settings.Random != 0);
    pmLock->SetChecked(settings.Lock != 0);
    pmFrame->SetChecked(settings.Frame != 0);
    Bevel1.SetVisible(settings.Frame == 0);
    FileListBox1.SetDirectory(ExtractFileDir(FPicture));
    ShowPicture();
}

TFrameSettings TMainForm::CaptureFrameSettings() const
{
    TFrameSettings settings;
    // The home, not a place the frame was moved to while its monitor is
    // away: with the monitor back at the next logon it comes home.
    settings.Left = FPlacement.Home().Left;
    settings.Top = FPlacement.Home().Top;
    settings.Base = FBase;
    // The interval even while the timer is off; "なし" makes it 0.
    settings.Times = static_cast<std::int32_t>(Timer1.Interval());
    settings.Random = pmRandom->Checked() ? 1 : 0;
    settings.Lock = pmLock->Checked() ? 1 : 0;
    settings.Frame = pmFrame->Checked() ? 1 : 0;
    settings.Picture = Narrow(FPicture);
    return settings;
}

void TMainForm::RestoreSlots()
{
    // A failure (a broken slot, one that cannot be removed, a slot 1 that
    // cannot be shown) waits for the message loop, so the remaining frames are
    // launched before anyone has to answer its message.
    class TThisFrame final : public TRestoringFrame {
    public:
        explicit TThisFrame(TMainForm& form)
            : FForm(form)
        {
        }
        void ApplyFrameSettings(const TFrameSettings& settings) override
        {
            FForm.ApplyFrameSettings(settings);
        }
        void ReportError(const EError& error) override
        {
            Application().HandleException(error, true, FForm.ErrorDisplay());
        }

    private:
        TMainForm& FForm;
    };
    TThisFrame self(*this);
    lumivane::RestoreSlots(FSettingsStore, self, FFrameLauncher);
}

void TMainForm::SaveFrameSettings()
{
    TFrameSettings settings = CaptureFrameSettings();
    // A failed write escapes: during a session end the close query then does
    // not complete, and the frame refuses the end rather than losing itself.
    FSavedSlot = SaveSettings(FSettingsStore, settings, Narrow(ExecutablePath()), FSavedSlot);
}

void TMainForm::FormCloseQuery(bool& canClose)
{
    // Saved only while the session ends; an ordinary exit forgets the frame.
    if (FSessionEnding) {
        FSessionEnding = false;
        SaveFrameSettings();
    }
    canClose = true;
}

void TMainForm::pmDebugClick(TMenuItem&)
{
    // The session-end save on demand. If it fails the window stays open, as
    // the exception leaves before the close.
    SaveFrameSettings();
    Close();
}

LRESULT TMainForm::WMQueryEndSession()
{
    // The window is neither hidden nor closed here: if another program
    // refuses, the session goes on and so does this frame.
    FSessionEnding = true;
    return CloseQuery() ? TRUE : FALSE;
}

LRESULT TMainForm::WMEndSession(WPARAM wParam)
{
    // The session really ends: leave the message loop without closing the
    // window, so no second close query runs.
    if (wParam)
        Application().EndSession();
    return 0;
}

} // namespace lumivane
