#pragma once

#include "ErrorDisplay.h"
#include "Window.h"

#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace lumivane::win32 {

class TForm;

// The application object: the hidden window that owns the frame and every
// message box, the title, the message loop, and the one place where a failure
// becomes the message the user sees. It is also the error display of every
// window that has none of its own: a stop box with the title as caption.
class TApplication final : public TWindow, public TErrorDisplay {
public:
    using TMessageDisplay = std::function<void(const std::wstring& text)>;

    // Creates the hidden owner window.
    void Initialize();

    // The process's own command line, read when the application is initialised.
    const std::wstring& CommandLine() const { return FCommandLine; }

    const std::wstring& Title() const { return FTitle; }
    void SetTitle(std::wstring title);

    // The window whose destruction ends the message loop.
    void SetMainForm(TForm* form) { FMainForm = form; }
    TForm* MainForm() const { return FMainForm; }

    // Runs the message loop until the main form is gone or the session ends;
    // the main form's shortcut keys are translated against the main form.
    // After a session end it goes on answering what is still sent to the
    // windows until nothing more comes (see AnswerLateSentMessages).
    int Run();

    // The session really ends: the message loop ends without a close query.
    void EndSession();

    // The handling of a failure: its DisplayedMessage with the final-period
    // rule, shown by the display given (the application's own when none is).
    // Deferred (while painting, or to let a start-up finish first), it is
    // posted and shown once the loop takes it, one box after another.
    void HandleException(const std::exception& error, bool deferred, TErrorDisplay& display);
    void HandleException(const std::exception& error, bool deferred)
    {
        HandleException(error, deferred, *this);
    }
    // A display that goes away takes its deferred failures with it.
    void ForgetDeferredErrors(const TErrorDisplay& display);

    // The stop box, or what a test put in its place.
    void ShowError(const std::wstring& text) override;

    // A modal box with the title as caption, no icon and one OK button.
    void ShowMessageDialog(const std::wstring& text);

    // How many modal loops of the frame are running: its message boxes (or
    // the displays that tests put in their place) and its context menu. Such
    // a loop dispatches the frame's timer ticks itself, so a handler can tell
    // that the user has not answered yet.
    int ModalLevel() const { return FModalLevel; }
    void ModalStarted() { ++FModalLevel; }
    void ModalFinished() { --FModalLevel; }

    // Tests replace the boxes to see what the user would have been shown.
    // Each setter returns the display it replaced; an empty one restores the box.
    TMessageDisplay SetErrorDisplay(TMessageDisplay display);
    TMessageDisplay SetMessageDialogDisplay(TMessageDisplay display);

    // Called by a form when its window is destroyed.
    void FormDestroyed(TForm* form);

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::wstring FCommandLine;
    std::wstring FTitle;
    TForm* FMainForm = nullptr;
    void Show(TErrorDisplay& display, const std::wstring& text);

    std::deque<std::pair<TErrorDisplay*, std::wstring>> FDeferredErrors;
    bool FShowingDeferred = false;
    bool FSessionEnded = false;
    TMessageDisplay FErrorDisplay;
    TMessageDisplay FMessageDialogDisplay;
    int FModalLevel = 0;
};

// The one application object of the process.
TApplication& Application();

// One modal loop counted in ModalLevel for as long as the scope lasts.
class TModalScope {
public:
    TModalScope() { Application().ModalStarted(); }
    ~TModalScope() { Application().ModalFinished(); }
    TModalScope(const TModalScope&) = delete;
    TModalScope& operator=(const TModalScope&) = delete;
};

} // namespace lumivane::win32
