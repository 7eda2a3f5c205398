/*
 * Splits and joins paths purely as text; both splitting functions cut at the same last delimiter.
 */
#include "PathRules.h"

namespace lumivane {

namespace {
std::size_t LastDelimiter(std::wstring_view path)
{
    return path.find_last_of(L"\\/:");
}
bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}
} // namespace

std::wstring ExtractFileName(std::wstring_view path)
{
    std::size_t at = LastDelimiter(path);
    // Without a delimiter the whole path is the name; after a trailing one the name is empty.
    return std::wstring(at == std::wstring_view::npos ? path : path.substr(at + 1));
}

std::wstring ExtractFileDir(std::wstring_view path)
{
    std::size_t at = LastDelimiter(path);
    if (at == std::wstring_view::npos)
        return {};
    // Keep the separator only where it is the root's: "C:\a.jpg" -> "C:\".
    if (at > 0 && IsSeparator(path[at]) && !IsSeparator(path[at - 1]) && path[at - 1] != L':')
        return std::wstring(path.substr(0, at));
    // Here the delimiter stays: "C:a.jpg" gives "C:", "\a.jpg" gives "\".
    return std::wstring(path.substr(0, at + 1));
}

std::wstring JoinPath(std::wstring_view directory, std::wstring_view name)
{
    std::wstring path(directory);
    // The empty test must come first: back() on an empty string is undefined.
    if (path.empty() || path.back() != L'\\')
        path += L'\\';
    return path += name;
}

} // namespace lumivane
