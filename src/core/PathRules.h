#pragma once

#include <string>
#include <string_view>

namespace lumivane {

// Windows path pieces as the frame uses them, in UTF-16 like the folder list
// (the one place the core speaks it; README, "Strings"): a file name follows
// the last "\", "/" or ":"; a directory has no trailing separator unless it is
// a drive root ("C:\").
std::wstring ExtractFileName(std::wstring_view path);
std::wstring ExtractFileDir(std::wstring_view path);

// The name inside the folder: one "\" between them, none added after a drive
// root ("C:\").
std::wstring JoinPath(std::wstring_view directory, std::wstring_view name);

} // namespace lumivane
