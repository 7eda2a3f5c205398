#pragma once

#include "Component.h"

#include <string>
#include <windows.h>

namespace lumivane::win32 {

// The system's file-open dialog. The filter is written as pairs
// "name|patterns|name|patterns".
class TOpenDialog final : public TComponent {
public:
    using TComponent::TComponent;

    const std::wstring& Filter() const { return FFilter; }
    void SetFilter(std::wstring filter) { FFilter = std::move(filter); }
    const std::wstring& FileName() const { return FFileName; }

    // Shows the dialog; false when the user cancels.
    bool Execute(HWND owner);

    // The filter in the form GetOpenFileNameW takes: "|" becomes a NUL and the
    // list ends in two NULs.
    static std::wstring NativeFilter(const std::wstring& filter);

private:
    std::wstring FFilter;
    std::wstring FFileName;
};

} // namespace lumivane::win32
