#pragma once

#include "Component.h"
#include "Window.h"

#include <functional>

namespace lumivane::win32 {

// A message-based timer on the GUI thread, with a message-only window of its
// own. It ticks every Interval milliseconds while it is enabled and the
// interval is not 0. Setting the interval or the enabled state to the value
// it already has leaves the running period alone; a change starts a new one.
class TTimer final : public TComponent, private TWindow {
public:
    TTimer(TComponentOwner* owner, std::wstring name);
    ~TTimer() override;

    UINT Interval() const { return FInterval; }
    void SetInterval(UINT interval);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);

    // Whether a period is running, i.e. ticks will come.
    bool Running() const { return FRunning; }

    std::function<void()> OnTimer;

private:
    void UpdateTimer();
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    TErrorDisplay& ErrorDisplay() const override;

    UINT FInterval = 0;
    bool FEnabled = false;
    bool FRunning = false;
};

} // namespace lumivane::win32
