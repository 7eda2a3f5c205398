#include "Module.h"

#include <windows.h>

namespace lumivane::win32 {

std::wstring ExecutablePath()
{
    // GetModuleFileNameW truncates silently when the buffer is too small, so
    // grow it until the whole path and its terminator fit.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace lumivane::win32
