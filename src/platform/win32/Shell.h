#pragma once

#include "SettingsSlots.h"

#include <string>
#include <windows.h>

namespace lumivane::win32 {

// The shell's "open" on a file: a program is started with the parameters in
// the working folder, any other file opens in the program associated with its
// type. A failure throws SystemError with the system's own reason.
void ShellOpen(HWND owner, const std::wstring& file, const std::wstring& parameters,
    const std::wstring& folder);

// Starts each further frame as a process of the running executable, under
// whatever name it was started (so a renamed copy restores its frames too),
// with the frame's settings on the positional command line. The new frame is
// not waited for; a start that fails throws.
class TShellFrameLauncher final : public TFrameLauncher {
public:
    void LaunchFrame(const TFrameSettings& settings) override;
};

} // namespace lumivane::win32
