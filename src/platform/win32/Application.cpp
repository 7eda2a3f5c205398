#include "Application.h"

#include "Form.h"
#include "Unicode.h"

#include "Error.h"

#include <new>
#include <utility>

namespace lumivane::win32 {

namespace {
// Carries a deferred error from a failed paint to the hidden window.
constexpr UINT WM_SHOWDEFERREDERROR = WM_APP + 1;

// A session manager sends the end of the session to each window of a process
// and counts the answers. Wine's wineboot stops counting as soon as the
// process has ended: the answers it was still owed (a window destroyed with
// the message in its queue gives an empty one) then count against the next
// program, until a counter runs past zero and it waits for that program
// forever. So once the loop has ended, the windows go on answering until
// nothing has been sent for QuietPeriod, at most AnswerLimit in all; a manager
// that has had every answer ends the process meanwhile.
constexpr DWORD QuietPeriod = 500;
constexpr DWORD AnswerLimit = 5000;

// While a box of the application is open, the frame is disabled, as every
// window of the application is under a box of the component library this
// program was first built on: the box belongs to the hidden owner, so the
// frame would otherwise go on taking clicks, and a click on it takes the
// activation from the box (Return then reaches the frame, not the box's OK).
// Afterwards the frame is enabled again, and the window that was active
// before the box gets the activation back, so the keys go where they went.
class TBoxScope {
public:
    explicit TBoxScope(TForm* form)
        : FActive(::GetActiveWindow())
    {
        if (form && form->HandleAllocated() && ::IsWindowEnabled(form->Handle())) {
            FDisabled = form->Handle();
            ::EnableWindow(FDisabled, FALSE);
        }
    }
    ~TBoxScope()
    {
        // A window the box outlived is not touched again.
        if (FDisabled && ::IsWindow(FDisabled))
            ::EnableWindow(FDisabled, TRUE);
        if (FActive && ::IsWindow(FActive) && ::IsWindowVisible(FActive)
            && ::IsWindowEnabled(FActive))
            ::SetActiveWindow(FActive);
    }
    TBoxScope(const TBoxScope&) = delete;
    TBoxScope& operator=(const TBoxScope&) = delete;

private:
    HWND FActive;
    HWND FDisabled = nullptr;
};

void AnswerLateSentMessages()
{
    const ULONGLONG start = ::GetTickCount64();
    ULONGLONG lastSent = start;
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        if (now - lastSent >= QuietPeriod || now - start >= AnswerLimit)
            return;
        const DWORD wait = static_cast<DWORD>(QuietPeriod - (now - lastSent));
        const DWORD woken
            = ::MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
        // A wait that fails would fail again at once, round after round, until
        // the limit: the program ends now instead (nothing is lost, the
        // session is ending).
        if (woken == WAIT_FAILED)
            return;
        if (woken != WAIT_OBJECT_0)
            continue;
        // Only sent messages are handled: no paint, timer or posted message
        // runs once the loop has ended.
        MSG message {};
        ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        lastSent = ::GetTickCount64();
    }
}
} // namespace

TApplication& Application()
{
    static TApplication application;
    return application;
}

void TApplication::Initialize()
{
    if (HandleAllocated())
        return;
    FCommandLine = ::GetCommandLineW();
    // A pop-up that is never shown: it owns the frame and the message boxes,
    // and receives the end-of-session message that ends the loop.
    CreateHandle(L"TApplication", 0, WS_POPUP, FTitle.c_str(), 0, 0, 0, 0, nullptr);
}

void TApplication::SetTitle(std::wstring title)
{
    FTitle = std::move(title);
    if (HandleAllocated())
        ::SetWindowTextW(Handle(), FTitle.c_str());
}

int TApplication::Run()
{
    MSG message {};
    for (;;) {
        BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1)
            break;
        if (FMainForm && FMainForm->IsShortCut(message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    if (std::exchange(FSessionEnded, false))
        AnswerLateSentMessages();
    return static_cast<int>(message.wParam);
}

void TApplication::EndSession()
{
    FSessionEnded = true;
    ::PostQuitMessage(0);
}

void TApplication::HandleException(
    const std::exception& error, bool deferred, TErrorDisplay& display)
{
    std::wstring text = Widen(MessageForDisplay(DisplayedMessage(error)));
    if (deferred && HandleAllocated()) {
        FDeferredErrors.emplace_back(&display, std::move(text));
        ::PostMessageW(Handle(), WM_SHOWDEFERREDERROR, 0, 0);
        return;
    }
    Show(display, text);
}

void TApplication::ForgetDeferredErrors(const TErrorDisplay& display)
{
    std::erase_if(FDeferredErrors, [&](const auto& entry) { return entry.first == &display; });
}

void TApplication::Show(TErrorDisplay& display, const std::wstring& text)
{
    TModalScope modal;
    TBoxScope box(FMainForm);
    display.ShowError(text);
}

void TApplication::ShowError(const std::wstring& text)
{
    if (FErrorDisplay) {
        FErrorDisplay(text);
        return;
    }
    ::MessageBoxW(Handle(), text.c_str(), FTitle.c_str(), MB_ICONSTOP | MB_OK);
}

void TApplication::ShowMessageDialog(const std::wstring& text)
{
    TModalScope modal;
    TBoxScope box(FMainForm);
    if (FMessageDialogDisplay) {
        FMessageDialogDisplay(text);
        return;
    }
    // Owned by the hidden window, the box is centred on the screen rather than
    // on the frame. MB_OK alone: no icon, and its one button is both the
    // default and the answer to Escape.
    ::MessageBoxW(Handle(), text.c_str(), FTitle.c_str(), MB_OK);
}

TApplication::TMessageDisplay TApplication::SetErrorDisplay(TMessageDisplay display)
{
    return std::exchange(FErrorDisplay, std::move(display));
}

TApplication::TMessageDisplay TApplication::SetMessageDialogDisplay(TMessageDisplay display)
{
    return std::exchange(FMessageDialogDisplay, std::move(display));
}

void TApplication::FormDestroyed(TForm* form)
{
    if (form == FMainForm) {
        FMainForm = nullptr;
        ::PostQuitMessage(0);
    }
}

LRESULT TApplication::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SHOWDEFERREDERROR: {
        // A box's own loop dispatches the messages posted for the errors
        // queued behind it; showing them there would stack every box at once,
        // so they wait, and the loop that shows the first shows them in turn.
        if (FShowingDeferred)
            return 0;
        FShowingDeferred = true;
        struct TDone {
            bool& Showing;
            ~TDone() { Showing = false; }
        } done { FShowingDeferred };
        while (!FDeferredErrors.empty()) {
            auto [display, text] = std::move(FDeferredErrors.front());
            FDeferredErrors.pop_front();
            Show(*display, text);
        }
        return 0;
    }
    case WM_ENDSESSION:
        if (wParam)
            EndSession();
        return 0;
    }
    return DefaultHandler(message, wParam, lParam);
}

} // namespace lumivane::win32
