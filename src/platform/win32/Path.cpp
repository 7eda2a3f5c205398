#include "Path.h"

#include <windows.h>

namespace lumivane::win32 {

namespace {
// The text of a call in the style of GetCurrentDirectoryW: given a buffer
// too small (at first none), it answers the size it needs with the
// terminator; given one large enough, the length without it; 0 on failure.
// Paths have no fixed bound where long paths are enabled, and the answer may
// grow between two calls (another thread moves the current directory), so
// the buffer grows until the text fits.
template <typename TCall> std::wstring TextOfGrowingSize(TCall call)
{
    std::wstring text;
    DWORD needed = call(nullptr, 0);
    while (needed > text.size()) {
        text.assign(needed, L'\0');
        needed = call(text.data(), static_cast<DWORD>(text.size()));
        if (needed < text.size()) {
            text.resize(needed);
            return text;
        }
    }
    return {};
}
} // namespace

bool FileExists(const std::wstring& path)
{
    if (path.empty())
        return false;
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::wstring& path)
{
    if (path.empty())
        return false;
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int CompareText(std::wstring_view left, std::wstring_view right)
{
    int result = ::CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, left.data(),
        static_cast<int>(left.size()), right.data(), static_cast<int>(right.size()), nullptr,
        nullptr, 0);
    return result - CSTR_EQUAL;
}

bool SameText(std::wstring_view left, std::wstring_view right)
{
    return CompareText(left, right) == 0;
}

std::wstring CurrentDirectory()
{
    return TextOfGrowingSize(
        [](wchar_t* buffer, DWORD size) { return ::GetCurrentDirectoryW(size, buffer); });
}

std::wstring ExpandFileName(const std::wstring& path)
{
    std::wstring full = TextOfGrowingSize([&path](wchar_t* buffer, DWORD size) {
        return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr);
    });
    return full.empty() ? path : full;
}

} // namespace lumivane::win32
