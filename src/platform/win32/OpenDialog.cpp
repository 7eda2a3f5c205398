#include "OpenDialog.h"

#include "Application.h"

#include <commdlg.h>
#include <vector>

namespace lumivane::win32 {

std::wstring TOpenDialog::NativeFilter(const std::wstring& filter)
{
    std::wstring native = filter;
    for (wchar_t& c : native)
        if (c == L'|')
            c = L'\0';
    native.append(2, L'\0');
    return native;
}

bool TOpenDialog::Execute(HWND owner)
{
    std::wstring filter = NativeFilter(FFilter);
    // Room for the longest path Windows has (32767 characters), so a name
    // from a folder deeper than MAX_PATH is never refused as too long.
    std::vector<wchar_t> fileName(32768, L'\0');
    OPENFILENAMEW dialog {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = FFilter.empty() ? nullptr : filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = fileName.data();
    dialog.nMaxFile = static_cast<DWORD>(fileName.size());
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    // The dialog's own loop runs the frame's timer ticks; they wait for it
    // as they wait for a box.
    TModalScope modal;
    if (!::GetOpenFileNameW(&dialog))
        return false;
    FFileName = fileName.data();
    return true;
}

} // namespace lumivane::win32
