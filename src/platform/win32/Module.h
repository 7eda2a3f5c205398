#pragma once

#include <string>

namespace lumivane::win32 {

// The full path of the running executable, whatever it is called and however
// long its path is.
std::wstring ExecutablePath();

} // namespace lumivane::win32
