#pragma once

#include "Error.h"

#include <string>
#include <string_view>
#include <windows.h>

namespace lumivane::win32 {

// The system's own description of an error code (FormatMessageW, in
// Japanese where the system has it, else in the user's language), without its line end and its closing full stop, so the
// final-period rule gives it the one period every message ends in; empty
// when the system has none.
std::string SystemMessage(DWORD code);

// A failed Win32 call as the user sees it:
// "<operation> に失敗しました (エラー <code>): <system message>". The code
// stands before the system's text, as Windows itself shows it, so the text
// ends in words and the final-period rule applies.
EError SystemError(std::string_view operation, DWORD code);

// The one way a failed Win32 call becomes a failure: SystemError with the
// calling thread's GetLastError, read before anything else can change it.
[[noreturn]] void ThrowLastError(std::string_view operation);

} // namespace lumivane::win32
