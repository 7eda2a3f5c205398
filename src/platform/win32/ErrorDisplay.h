#pragma once

#include <string>

namespace lumivane::win32 {

// Where a window's failures become what the user sees. The application's
// own display is a stop box owned by its hidden window; a test hands a frame
// one that keeps the texts instead.
class TErrorDisplay {
public:
    virtual ~TErrorDisplay() = default;
    // Shows one failure's text, the final-period rule already applied, and
    // returns once the user has answered it.
    virtual void ShowError(const std::wstring& text) = 0;

protected:
    TErrorDisplay() = default;
    TErrorDisplay(const TErrorDisplay&) = default;
    TErrorDisplay& operator=(const TErrorDisplay&) = default;
};

} // namespace lumivane::win32
