#pragma once

#include "PathRules.h"

#include <string>
#include <string_view>

namespace lumivane::win32 {

// The path-string rules are the core's (PathRules.h); the Win32 side reaches
// them by the same names.
using lumivane::ExtractFileDir;
using lumivane::ExtractFileName;
using lumivane::JoinPath;

// A plain file (not a folder) exists at the path; an empty path is missing.
bool FileExists(const std::wstring& path);
// A folder exists at the path.
bool DirectoryExists(const std::wstring& path);

// Case-insensitive equality in the user's locale, as names are compared on
// Windows file systems.
bool SameText(std::wstring_view left, std::wstring_view right);
// The user's locale-aware order without regard to case (not numeric).
int CompareText(std::wstring_view left, std::wstring_view right);

// Both whole at any length (no MAX_PATH buffer): where long paths are
// enabled, a folder may lie deeper than 260 characters.
std::wstring CurrentDirectory();
// The path made whole against the current directory (GetFullPathNameW); the
// path as given when the system cannot.
std::wstring ExpandFileName(const std::wstring& path);

} // namespace lumivane::win32
