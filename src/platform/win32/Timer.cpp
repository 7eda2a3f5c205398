#include "Timer.h"

#include "SystemError.h"

namespace lumivane::win32 {

namespace {
constexpr UINT_PTR TimerId = 1;
}

TTimer::TTimer(TComponentOwner* owner, std::wstring name)
    : TComponent(owner, std::move(name))
{
    CreateHandle(L"TTimerWindow", 0, 0, L"", 0, 0, 0, 0, HWND_MESSAGE);
}

TTimer::~TTimer()
{
    if (FRunning)
        ::KillTimer(Handle(), TimerId);
    DestroyHandle();
}

void TTimer::SetInterval(UINT interval)
{
    if (interval == FInterval)
        return;
    FInterval = interval;
    UpdateTimer();
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == FEnabled)
        return;
    FEnabled = enabled;
    UpdateTimer();
}

void TTimer::UpdateTimer()
{
    if (FRunning)
        ::KillTimer(Handle(), TimerId); // the timer exists, so this cannot fail
    FRunning = false;
    // SetTimer would turn 0 into its shortest period; 0 here means no ticks.
    if (!FEnabled || FInterval == 0)
        return;
    // Without its period the slideshow would stop without a word.
    if (::SetTimer(Handle(), TimerId, FInterval, nullptr) == 0)
        ThrowLastError("SetTimer");
    FRunning = true;
}

TErrorDisplay& TTimer::ErrorDisplay() const
{
    // A tick that fails is the owner's failure, shown where its others are.
    return Owner() ? Owner()->ErrorDisplay() : TWindow::ErrorDisplay();
}

LRESULT TTimer::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && wParam == TimerId) {
        if (OnTimer)
            OnTimer();
        return 0;
    }
    return DefaultHandler(message, wParam, lParam);
}

} // namespace lumivane::win32
